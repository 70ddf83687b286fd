/*
 * Runs the HTTP client against a local server process and checks the calls that scripts get from
 * it. A test starts requests, pumps the event queue until the wanted calls are recorded, then
 * compares them as text such as "name|id|url|error|data". Requests may run side by side, so calls
 * are looked up by their id rather than by their place in the list. The HTTPS tests work the same
 * way through a fixture that owns a TLS server.
 */
#include "httptest.h"

#include <framework/core/resourcemanager.h>
#include <framework/stdext/format.h>

#include <gmock/gmock.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include <unistd.h>

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

namespace {

// The bytes the test server sends for /bytes, /nolength and /trickle.
std::string pattern(size_t size)
{
    std::string bytes(size, '\0');
    // Byte 0 is 3, byte 1 is 10, byte 36 is 255 % 251 = 4. The pattern repeats only every 251
    // bytes, so a lost or shifted block of a usual buffer size shows up in the comparison.
    for(size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + 3) % 251);
    return bytes;
}

std::string crcOf(const std::string& bytes)
{
    // No bytes give 0, printed as "00000000", which is what an empty download must report.
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    return stdext::format("%08x", static_cast<unsigned long>(crc));
}

// The progress values of "name|id|url|progress[|speed]" calls.
std::vector<int> progressOf(const std::vector<std::string>& events)
{
    std::vector<int> values;
    for(const auto& event : events) {
        const size_t afterUrl = event.find('|', event.find('|', event.find('|') + 1) + 1);
        values.push_back(std::stoi(event.substr(afterUrl + 1)));
    }
    return values;
}

// Builds the text of a final call. Success has an empty err and so two bars in a row after the
// url; for downloads data is the path, and the caller appends the checksum.
std::string done(const std::string& name, int id, const std::string& url, const std::string& err, const std::string& data)
{
    return name + "|" + std::to_string(id) + "|" + url + "|" + err + "|" + data;
}

} // namespace

TEST_F(HttpTest, OperationIdsCountAcrossAllKindsAndAnEmptyPostTakesNone)
{
    TestServer server("http", false);
    LogCapture log;
    const std::string hello = server.url("http", "/hello");
    const std::string echo = server.url("http", "/echo");

    EXPECT_EQ(http.get(hello), 1);
    // The refused post returns -1 and uses up no id: the next one gets 2, not 3.
    EXPECT_EQ(http.post(echo, ""), -1);
    EXPECT_EQ(log.count("Invalid post request for " + echo + ", empty data, use get instead"), 1);
    EXPECT_EQ(http.post(echo, "x"), 2);
    EXPECT_EQ(http.download(hello, "/a.txt"), 3);
    // Nothing is expected to listen on port 1, so this id ends in an error call, yet it is counted
    // like the others.
    EXPECT_EQ(http.ws("ws://127.0.0.1:1/", 0), 4);
    EXPECT_EQ(http.get(hello, 30), 5);

    const auto seen = waitEvents(6);
    EXPECT_THAT(seen, Contains(done("onGet", 1, hello, "", "hello world")));
    // The echo lists the method, the user agent, the content type or "-" for none, and then the
    // body, one to a line.
    EXPECT_THAT(seen, Contains(done("onPost", 2, echo, "", "POST\nMozilla/5.0\n-\nx")));
    EXPECT_THAT(seen, Contains(done("onDownload", 3, hello, "", "/a.txt") + "|" + crcOf("hello world")));
    EXPECT_THAT(seen, Contains(StartsWith("onWsError|4|connection error (")));
    EXPECT_THAT(seen, Contains(done("onGet", 5, hello, "", "hello world")));
}

TEST_F(HttpTest, RequestsCarryMethodUserAgentAndJsonContentType)
{
    TestServer server("http", false);
    const std::string echo = server.url("http", "/echo");
    const int get = http.get(echo);
    // Set after the GET was started: that request must still show the old agent, and only the
    // later ones the new.
    http.setUserAgent("VkTest/2");
    const int json = http.post(echo, "{\"a\":1}", 0, true);
    const int plain = http.post(echo, "a=1", 0, false);
    const int redirected = http.post(server.url("http", "/toecho"), "moved");

    const auto seen = waitEvents(4);
    EXPECT_THAT(seen, Contains(done("onGet", get, echo, "", "GET\nMozilla/5.0\n-\n")));
    EXPECT_THAT(seen, Contains(done("onPost", json, echo, "", "POST\nVkTest/2\napplication/json\n{\"a\":1}")));
    EXPECT_THAT(seen, Contains(done("onPost", plain, echo, "", "POST\nVkTest/2\n-\na=1")));
    // A redirect sends the POST again with its body; url stays the script's.
    EXPECT_THAT(seen, Contains(done("onPost", redirected, server.url("http", "/toecho"), "", "POST\nVkTest/2\n-\nmoved")));
}

TEST_F(HttpTest, ProgressFollowsContentLengthAndIsSilentWithoutIt)
{
    TestServer server("http", false);
    const std::string sized = server.url("http", "/bytes/20000");
    const std::string unsized = server.url("http", "/nolength/20000");
    const int sizedId = http.get(sized);
    const int unsizedId = http.get(unsized);

    // The number of progress calls is not known beforehand, so the wait counts the two final calls
    // instead of all calls.
    pumpUntil([&] { return eventsStartingWith(events(), "onGet|").size() == 2; });
    const auto all = events();
    EXPECT_THAT(all, Contains(done("onGet", sizedId, sized, "", pattern(20000))));
    EXPECT_THAT(all, Contains(done("onGet", unsizedId, unsized, "", pattern(20000))));
    // The bar after the id keeps id 1 from matching 10 or 12.
    EXPECT_THAT(eventsStartingWith(all, "onGetProgress|" + std::to_string(unsizedId) + "|"), IsEmpty());

    const auto progress = progressOf(eventsStartingWith(all, "onGetProgress|" + std::to_string(sizedId) + "|"));
    // Each call reads the progress as it is when the call runs: never lower, at most 100.
    ASSERT_GE(std::set<int>(progress.begin(), progress.end()).size(), 3u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // back() has an element to read because the assertion above ends the test when there are fewer
    // than three values.
    EXPECT_LE(progress.back(), 100);
}

// Nothing runs the event queue between get() and events(), so the progress calls all run after the
// request is over. Since they read the progress when they run, each must give 100, whatever it was
// when the event was posted.
TEST_F(HttpTest, ProgressHandledAfterCompletionReportsTheFinalValue)
{
    TestServer server("http", false);
    // The process id keeps test programs that run at the same time from seeing each other's
    // marker.
    const std::string marker = "vk-http-done-" + std::to_string(::getpid());
    const auto markerPath = std::filesystem::temp_directory_path() / marker;
    const std::string url = server.url("http", "/bytes/20000/" + marker);
    http.get(url);
    // The events wait in the queue until the request is over: the client
    // closes the connection after it has posted its last event.
    for(int i = 0; i < 3000 && !std::filesystem::exists(markerPath); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop gives up after 3000 sleeps of 10 ms, about 30 seconds, and then the test ends here.
    ASSERT_TRUE(std::filesystem::exists(markerPath));
    std::filesystem::remove(markerPath);
    const auto all = events();
    ASSERT_EQ(eventsStartingWith(all, "onGet|").size(), 1u);
    const auto progress = progressOf(eventsStartingWith(all, "onGetProgress|"));
    ASSERT_FALSE(progress.empty());
    for(int value : progress)
        EXPECT_EQ(value, 100);
}

TEST_F(HttpTest, RedirectsStatusesAndBadUrls)
{
    TestServer server("http", false);
    const std::string noSlash = server.url("http", "");
    struct Case
    {
        std::string url;
        std::string err;
        std::string data;
    };
    // The pairs mark the borders: nine redirects land and ten are too many; a url without a path
    // is refused, while the same one with "/hello" works. For "/relative" the error names the
    // redirect's target, but the call still carries the url the script gave.
    const std::vector<Case> cases = {
        {server.url("http", "/redirect/9"), "", "landed"},
        {server.url("http", "/redirect/10"), "Too many redirects", ""},
        {server.url("http", "/okwithlocation"), "", "hello world"},
        {server.url("http", "/relative"), "Invalid url (/hello)", ""},
        {server.url("http", "/status/302"), "Invalid http status code (302)", ""},
        {server.url("http", "/status/404"), "Invalid http status code (404)", ""},
        {noSlash, "Invalid url (" + noSlash + ")", ""},
        {noSlash + "/hello", "", "hello world"},
    };
    // All requests are started before the first wait; ids[i] belongs to cases[i].
    std::vector<int> ids;
    for(const auto& c : cases)
        ids.push_back(http.get(c.url));
    const auto seen = waitEvents(cases.size());
    for(size_t i = 0; i < cases.size(); ++i)
        EXPECT_THAT(seen, Contains(done("onGet", ids[i], cases[i].url, cases[i].err, cases[i].data))) << cases[i].url;
}

TEST_F(HttpTest, ConnectionFailureEndsWithOnlyTheFinalCall)
{
    const int id = http.get("http://127.0.0.1:1/");
    const auto seen = waitEvents(1);
    // Keeps pumping after the final call so that a late second one would be recorded; ElementsAre
    // then allows exactly one call in all.
    pumpFor(std::chrono::milliseconds(100));
    EXPECT_THAT(events(), ElementsAre(StartsWith("onGet|" + std::to_string(id) + "|http://127.0.0.1:1/|connection error (")));
    ASSERT_EQ(seen.size(), 1u);
    // The bracket closes the error text and the bar after it is followed by empty data.
    EXPECT_TRUE(seen[0].ends_with(")|"));
}

TEST_F(HttpTest, TimeoutLimitsEachWaitNotTheWholeRequest)
{
    // A time-out second is now 100 ms: the stalled request gets 300 ms and the slow one 400 ms per
    // wait, while -1 must time out.
    shortenTimeouts();
    TestServer server("http", false);
    const std::string stall = server.url("http", "/stall");
    const std::string trickle = server.url("http", "/trickle/20/40");
    const std::string hello = server.url("http", "/hello");
    const auto start = std::chrono::steady_clock::now();
    const int stalled = http.get(stall, 3);
    const int slow = http.get(trickle, 4);
    const int negative = http.get(hello, -1);

    const auto seen = waitEvent("onGet|" + std::to_string(stalled) + "|");
    // Leaves 50 ms of slack below the 300 ms for timer and clock differences.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_THAT(seen, Contains(done("onGet", stalled, stall, "timeout", "")));
    // Part of the body had arrived before the stall.
    EXPECT_THAT(seen, Contains("onGetProgress|" + std::to_string(stalled) + "|" + stall + "|10"));
    EXPECT_THAT(seen, Contains(done("onGet", negative, hello, "timeout", "")));
    // 20 bytes over most of a second, each within 400 ms.
    EXPECT_THAT(waitEvent("onGet|" + std::to_string(slow) + "|"), Contains(done("onGet", slow, trickle, "", pattern(20))));
}

// With seconds of 100 ms the default must end the request after about 500 ms. The lower bound is
// 480 ms; the upper one of 3000 ms leaves room for a slow machine but fails if real seconds were
// used.
TEST_F(HttpTest, DefaultTimeoutIsFiveSeconds)
{
    shortenTimeouts();
    TestServer server("http", false);
    const std::string stall = server.url("http", "/stall");
    const auto start = std::chrono::steady_clock::now();
    const int id = http.get(stall);
    const auto seen = waitEvent("onGet|");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_THAT(seen, Contains(done("onGet", id, stall, "timeout", "")));
    EXPECT_GE(elapsed, 5 * timeoutSecond - std::chrono::milliseconds(20));
    EXPECT_LT(elapsed, std::chrono::milliseconds(3000));
}

TEST_F(HttpTest, CancelEndsARunningRequestOnceAndIgnoresOtherIds)
{
    TestServer server("http", false);
    const std::string stall = server.url("http", "/stall");
    // The time-out of 50 seconds is far beyond the test's waits, so only cancel() can end the
    // request.
    const int id = http.get(stall, 50);
    // Waits for progress so that the cancel meets a request already receiving its body.
    waitEvent("onGetProgress|");
    EXPECT_TRUE(http.cancel(id));
    const auto seen = waitEvent("onGet|");
    EXPECT_THAT(eventsStartingWith(seen, "onGet|"), ElementsAre(done("onGet", id, stall, "canceled", "")));

    // A finished id and an unknown one also return true, but neither may cause another call.
    EXPECT_TRUE(http.cancel(id));
    EXPECT_TRUE(http.cancel(999));
    pumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(events().size(), seen.size());
}

TEST_F(HttpTest, DownloadsAreStoredWithTheirChecksum)
{
    TestServer server("http", false);
    const std::string url = server.url("http", "/bytes/3000");
    const int id = http.download(url, "/maps/a.png");
    const auto seen = waitEvent("onDownload|");
    EXPECT_THAT(seen, Contains(done("onDownload", id, url, "", "/maps/a.png") + "|" + crcOf(pattern(3000))));
    const auto progress = eventsStartingWith(seen, "onDownloadProgress|" + std::to_string(id) + "|" + url + "|");
    EXPECT_FALSE(progress.empty());

    // Both spellings of the path, with and without the leading slash, must find the same file.
    for(const char* path : {"maps/a.png", "/maps/a.png"}) {
        const auto file = http.getFile(path);
        ASSERT_TRUE(file) << path;
        EXPECT_EQ(file->response, pattern(3000));
    }
    EXPECT_TRUE(g_resources.fileExists("/downloads/maps/a.png"));
    EXPECT_FALSE(g_resources.fileExists("/downloads/maps/b.png"));

    // A failed download leaves the stored file as it was.
    const std::string failing = server.url("http", "/status/500");
    // Uses the path already stored above, so the check that follows would notice if the error had
    // replaced or emptied the file.
    const int failed = http.download(failing, "maps/a.png");
    EXPECT_THAT(waitEvent("onDownload|" + std::to_string(failed) + "|"),
                Contains(done("onDownload", failed, failing, "Invalid http status code (500)", "maps/a.png") + "|00000000"));
    EXPECT_EQ(http.getFile("maps/a.png")->response, pattern(3000));

    const std::string empty = server.url("http", "/empty");
    // The checksum equals that of the failed download; only the empty error field tells that this
    // one succeeded.
    const int emptyId = http.download(empty, "e.bin");
    EXPECT_THAT(waitEvent("onDownload|" + std::to_string(emptyId) + "|"),
                Contains(done("onDownload", emptyId, empty, "", "e.bin") + "|00000000"));
    EXPECT_EQ(http.getFile("/e.bin")->response, "");
}

// The size makes a percentage worked out in 32 bits overflow: 30000000 * 100 is 3000000000, above
// the limit of 2147483647, which is passed from 21474837 bytes on.
TEST_F(HttpTest, ProgressOfBodiesAbove21MegabytesStaysInRange)
{
    TestServer server("http", false);
    const std::string url = server.url("http", "/zeros/30000000");
    const int id = http.download(url, "big.bin", 30);
    const auto seen = waitEvent("onDownload|");
    EXPECT_THAT(seen, Contains(StartsWith(done("onDownload", id, url, "", "big.bin"))));
    const auto progress = eventsStartingWith(seen, "onDownloadProgress|");
    ASSERT_FALSE(progress.empty());
    for(const auto& event : progress) {
        // "onDownloadProgress|id|url|progress|speed"
        const size_t speedAt = event.rfind('|');
        // progressOf reads the fourth field, while speedAt points at the bar before the fifth.
        const int percent = progressOf({event}).front();
        EXPECT_GE(percent, 0) << event;
        EXPECT_LE(percent, 100) << event;
        EXPECT_GE(std::stoll(event.substr(speedAt + 1)), 0) << event;
    }
    EXPECT_EQ(http.getFile("big.bin")->response.size(), 30000000u);
}

class HttpsTest : public HttpTest
{
protected:
    // As a member it starts before SetUp and stops after TearDown, so the client has been
    // terminated by the time the server goes.
    TestServer server{"http", true};
};

TEST_F(HttpsTest, VerifiedRequestsSucceedInAnyCaseOfTheScheme)
{
    const std::string lower = server.url("https", "/hello", "localhost");
    const std::string capital = server.url("Https", "/hello", "localhost");
    const std::string redirect = server.url("https", "/redirect/2", "localhost");
    const int a = http.get(lower);
    const int b = http.get(capital);
    const int c = http.get(redirect);
    const auto seen = waitEvents(3);
    EXPECT_THAT(seen, Contains(done("onGet", a, lower, "", "hello world")));
    EXPECT_THAT(seen, Contains(done("onGet", b, capital, "", "hello world")));
    EXPECT_THAT(seen, Contains(done("onGet", c, redirect, "", "landed")));
}

TEST_F(HttpsTest, CertificatesThatDoNotVerifyAreRefused)
{
    // Here the signing CA is the right one and only the host name fails to match.
    const std::string wrongHost = server.url("https", "/hello", "127.0.0.1");
    const int id = http.get(wrongHost);
    EXPECT_THAT(waitEvents(1), ElementsAre(StartsWith("onGet|" + std::to_string(id) + "|" + wrongHost + "|HTTPS handshake error (")));

    ::setenv("SSL_CERT_FILE", TestCertificates::get().otherCaFile.c_str(), 1);
    // Now the name matches but the CA file holds a CA that did not sign the certificate. The
    // change must count for requests begun after it on the same client; SetUp sets the variable
    // again for the next test.
    const std::string untrusted = server.url("https", "/hello", "localhost");
    const int other = http.get(untrusted);
    EXPECT_THAT(waitEvent("onGet|" + std::to_string(other) + "|"),
                Contains(StartsWith("onGet|" + std::to_string(other) + "|" + untrusted + "|HTTPS handshake error (")));
}
