/*
 * Pins down the byte layout of InputMessage and OutputMessage and what they do at their bounds.
 * Most tests put a message next to a limit, make a call that fits and one that is a byte too long,
 * and then check the error text and that positions and size did not move. The RSA tests pass a
 * block from one message type to the other with a key set once for the suite.
 */
#include <framework/core/crypt.h>
#include <framework/net/inputmessage.h>
#include <framework/net/outputmessage.h>
#include <framework/stdext/exception.h>

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// Counts the whole buffer. The payload starts at byte 12, behind the room for header fields, so
// the longest payload is capacity - 12.
constexpr uint32_t capacity = MessageBuffer::Capacity;

// Gives the text of the stdext::exception the call throws, or an empty string if it throws
// nothing. Other exception types pass through and fail the test.
std::string errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch(const stdext::exception& e) {
        return e.what();
    }
    return "";
}

// Takes numbers so that zeros and values above 127 can be written plainly: bytes({5, 0}) has
// length 2, while a string made from a literal would stop at the zero.
std::string bytes(std::initializer_list<int> values)
{
    std::string text;
    for(int value : values)
        text += static_cast<char>(value);
    return text;
}

// One way of reading a number. The result is widened to 64 bits so that one loop can check all
// widths; peek marks the reads that must leave the position alone.
struct ReadCase
{
    const char* name;
    uint32_t width;
    bool peek;
    std::function<uint64_t(InputMessage&)> read;
};

const ReadCase readCases[] = {
    {"getU8", 1, false, [](InputMessage& m) { return m.getU8(); }},
    {"getU16", 2, false, [](InputMessage& m) { return m.getU16(); }},
    {"getU32", 4, false, [](InputMessage& m) { return m.getU32(); }},
    {"getU64", 8, false, [](InputMessage& m) { return m.getU64(); }},
    {"peekU8", 1, true, [](InputMessage& m) { return m.peekU8(); }},
    {"peekU16", 2, true, [](InputMessage& m) { return m.peekU16(); }},
    {"peekU32", 4, true, [](InputMessage& m) { return m.peekU32(); }},
    {"peekU64", 8, true, [](InputMessage& m) { return m.peekU64(); }},
};

TEST(InputMessage, EachReadTakesExactlyItsWidthLittleEndianOrFailsUnchanged)
{
    // All values are below 0x80, so widening a char to 64 bits cannot spread a sign bit into the
    // expected number.
    const std::string data = bytes({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
    for(const ReadCase& c : readCases) {
        SCOPED_TRACE(c.name);
        auto message = std::make_unique<InputMessage>();
        message->setBuffer(data.substr(0, c.width));
        uint64_t expected = 0;
        // The first byte is the lowest: width 2 gives 0x01 | 0x02 << 8 = 0x0201.
        for(uint32_t i = 0; i < c.width; ++i)
            expected |= uint64_t(data[i]) << (8 * i);
        EXPECT_EQ(c.read(*message), expected);
        EXPECT_EQ(message->getReadSize(), c.peek ? 0 : int(c.width));

        // One byte too few for the read; for width 1 that is an empty message. Setting the buffer
        // also takes the read position back to the start.
        message->setBuffer(data.substr(0, c.width - 1));
        message->skipBytes(0);
        EXPECT_EQ(errorOf([&] { c.read(*message); }), "InputMessage eof reached");
        EXPECT_EQ(message->getReadSize(), 0);
    }
}

TEST(InputMessage, StringsSkipsAndEof)
{
    auto message = std::make_unique<InputMessage>();
    // A complete string of length 3, then a length field of 5 with a single byte behind it.
    message->setBuffer(bytes({3, 0, 'a', 'b', 'c', 5, 0, 'x'}));
    EXPECT_EQ(message->getString(), "abc");
    EXPECT_EQ(message->getUnreadSize(), 3);
    EXPECT_EQ(errorOf([&] { message->getString(); }), "InputMessage eof reached");
    // The failed read gives back its length field too: the position is 5, not 7.
    EXPECT_EQ(message->getReadSize(), 5);
    EXPECT_FALSE(message->eof());

    message->skipBytes(3);
    EXPECT_TRUE(message->eof());
    // Skipping past the end raises no error by itself; the next read does.
    message->skipBytes(10);
    EXPECT_TRUE(message->eof());
    EXPECT_EQ(errorOf([&] { message->getU8(); }), "InputMessage eof reached");

    // A skip that wraps the read position around still leaves every read checked.
    message->setBuffer("abcd");
    // From position 12 this leads to 0xFFFFFFFC, and the end of a 4-byte read there would come to
    // 0 in 32 bits. A check comparing just that sum with the end of the message would let the read
    // through.
    message->skipBytes(0xFFFFFFF0u);
    EXPECT_EQ(errorOf([&] { message->getU32(); }), "InputMessage eof reached");
}

TEST(InputMessage, ReadPositionMovesBackAndForthWithinTheMessage)
{
    auto message = std::make_unique<InputMessage>();
    message->setBuffer(bytes({1, 2, 3}));
    // Positions count from the start of the whole buffer, so the first payload byte is not at 0
    // and tests work relative to it.
    const uint32_t start = message->getReadPos();
    message->getU16();
    // Goes back from the third byte to the second, so the value 2 is read again.
    message->setReadPos(start + 1);
    EXPECT_EQ(message->getU8(), 2);
    // Kept between the first byte and the end.
    message->setReadPos(start - 5);
    EXPECT_EQ(message->getReadPos(), start);
    message->setReadPos(start + 100);
    EXPECT_TRUE(message->eof());
    EXPECT_EQ(message->getReadSize(), 3);
}

TEST(InputMessage, DoubleIsOffsetFromTheMiddleAndScaled)
{
    auto message = std::make_unique<InputMessage>();
    // Builds the wire form: one byte with the number of decimal places, then four bytes of value,
    // lowest first.
    const auto encoded = [](int precision, uint32_t value) {
        std::string text(1, static_cast<char>(precision));
        for(int i = 0; i < 4; ++i)
            text += static_cast<char>(value >> (8 * i));
        return text;
    };
    // The value is (stored - 2147483647) / 10^places: 100 / 100 = 1.0, -100 / 100 = -1.0, and a
    // stored 0 without places gives the lowest number, -2147483647.
    message->setBuffer(encoded(2, 2147483647u + 100) + encoded(2, 2147483647u - 100) + encoded(0, 0));
    EXPECT_DOUBLE_EQ(message->getDouble(), 1.0);
    EXPECT_DOUBLE_EQ(message->getDouble(), -1.0);
    EXPECT_DOUBLE_EQ(message->getDouble(), -2147483647.0);
    EXPECT_EQ(errorOf([&] { message->getDouble(); }), "InputMessage eof reached");
}

TEST(InputMessage, BufferAndFillBoundsAtTheCapacity)
{
    auto message = std::make_unique<InputMessage>();
    const std::string fits(capacity - 12, 'x');
    message->setBuffer(fits);
    EXPECT_EQ(message->getMessageSize(), capacity - 12);
    EXPECT_EQ(message->getBuffer(), fits);
    // One byte more than the payload room.
    EXPECT_EQ(errorOf([&] { message->setBuffer(fits + "y"); }), "InputMessage max buffer size reached");

    message->reset(12);
    const uint8_t chunk[4] = {1, 2, 3, 4};
    message->fillBuffer(chunk, 4);
    EXPECT_EQ(message->getMessageSize(), 4u);
    EXPECT_EQ(message->getU32(), 0x04030201u);
    // 12 + 4 bytes read + this skip puts the read position at capacity - 3, so three bytes of room
    // are left where the fill needs four.
    message->skipBytes(capacity - 12 - 4 - 3);
    EXPECT_EQ(errorOf([&] { message->fillBuffer(chunk, 4); }), "InputMessage max buffer size reached");
    EXPECT_EQ(message->getMessageSize(), 4u);
}

// Each way a message's size changes moves the end that reads stop at.
TEST(InputMessage, ReadsStopAtTheEndAfterEachSizeChange)
{
    // Shared by the fill and append cases; the append case adds all four bytes and then the first
    // two again, which makes 6.
    const uint8_t four[4] = {1, 2, 3, 4};
    struct Case
    {
        const char* name;
        std::function<void(InputMessage&)> change;
        uint32_t readable; // bytes from the header position
    };
    // In the last case the size grows over three bytes that setBuffer("ab") did not write, so the
    // loop below counts bytes and does not compare their values.
    const Case cases[] = {
        {"setBuffer", [](InputMessage& m) { m.setBuffer("abc"); }, 3},
        {"reset", [](InputMessage& m) { m.reset(20); }, 0},
        {"fillBuffer", [&](InputMessage& m) { m.reset(20); m.fillBuffer(four, 4); }, 4},
        {"appendToMessage", [&](InputMessage& m) { m.reset(20); EXPECT_TRUE(m.appendToMessage(four, 4)); EXPECT_TRUE(m.appendToMessage(four, 2)); }, 6},
        {"setMessageSize smaller", [](InputMessage& m) { m.setBuffer("abcdef"); m.setMessageSize(2); }, 2},
        {"setMessageSize larger", [](InputMessage& m) { m.setBuffer("ab"); m.setMessageSize(5); }, 5},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto message = std::make_unique<InputMessage>();
        // Begins with a longer message that is already partly read, so that an end or a position
        // left over from it would show up.
        message->setBuffer("0123456789");
        message->getU8();
        c.change(*message);
        // Far beyond the end on purpose: the position is cut back to the end, and the read size
        // then tells where that is.
        message->setReadPos(message->getHeaderPos() + 1000);
        EXPECT_EQ(message->getReadSize(), int(c.readable)) << "setReadPos stops at the end";
        // Back to the start, to confirm the same end by reading: exactly that many bytes succeed
        // and the next one fails.
        message->setReadPos(message->getHeaderPos());
        for(uint32_t i = 0; i < c.readable; ++i)
            message->getU8();
        EXPECT_TRUE(message->eof());
        EXPECT_EQ(errorOf([&] { message->getU8(); }), "InputMessage eof reached");
    }
}

// One way of writing. The width includes any length field, so addString("abc") counts 2 + 3 = 5.
struct WriteCase
{
    const char* name;
    uint32_t width;
    std::function<void(OutputMessage&)> add;
    std::string expected;
};

TEST(OutputMessage, EachAddWritesLittleEndianOrFailsAtTheCapacityUnchanged)
{
    const WriteCase cases[] = {
        {"addU8", 1, [](OutputMessage& m) { m.addU8(0xAB); }, bytes({0xAB})},
        {"addU16", 2, [](OutputMessage& m) { m.addU16(0x1234); }, bytes({0x34, 0x12})},
        {"addU32", 4, [](OutputMessage& m) { m.addU32(0x01020304); }, bytes({4, 3, 2, 1})},
        {"addU64", 8, [](OutputMessage& m) { m.addU64(0x0102030405060708ull); }, bytes({8, 7, 6, 5, 4, 3, 2, 1})},
        {"addString", 5, [](OutputMessage& m) { m.addString("abc"); }, bytes({3, 0, 'a', 'b', 'c'})},
        {"addPaddingBytes", 3, [](OutputMessage& m) { m.addPaddingBytes(3, 0x7E); }, bytes({0x7E, 0x7E, 0x7E})},
    };
    for(const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto message = std::make_unique<OutputMessage>();
        c.add(*message);
        EXPECT_EQ(message->getBuffer(), c.expected);
        EXPECT_EQ(message->getMessageSize(), c.width);
        EXPECT_EQ(message->getWritePos(), 12 + c.width);

        // Exactly the room needed, then one byte less.
        message->setBuffer(std::string(capacity - 12 - c.width, '\0'));
        // setBuffer leaves the write position behind its text, here at capacity - width, so the
        // add ends exactly at the capacity.
        c.add(*message);
        EXPECT_EQ(message->getWritePos(), capacity);
        message->setBuffer(std::string(capacity - 12 - c.width + 1, '\0'));
        EXPECT_EQ(errorOf([&] { c.add(*message); }), "OutputMessage max buffer size reached");
        // Nothing is written in part: with 4 bytes left the length field of addString would fit,
        // yet neither the position nor the size moves.
        EXPECT_EQ(message->getWritePos(), capacity - c.width + 1);
        EXPECT_EQ(message->getMessageSize(), capacity - 12 - c.width + 1);
    }
}

TEST(OutputMessage, StringLengthLimitAndPaddingCounts)
{
    auto message = std::make_unique<OutputMessage>();
    // Leaves 65537 bytes: 2 for the length field and 65535 for the longest string it can describe.
    message->setBuffer(std::string(capacity - 12 - 65537, '\0'));
    message->addString(std::string(65535, 's'));
    EXPECT_EQ(message->getWritePos(), capacity);

    message->reset();
    // 65536 does not fit the 16-bit length field, where it would become 0, so the string is
    // refused as a whole.
    EXPECT_EQ(errorOf([&] { message->addString(std::string(65536, 's')); }), "string length > 65535");
    EXPECT_EQ(message->getMessageSize(), 0u);

    message->addPaddingBytes(0, 1);
    // A negative count adds nothing, just like zero, and is no error.
    message->addPaddingBytes(-3, 1);
    EXPECT_EQ(message->getMessageSize(), 0u);
    EXPECT_EQ(message->getWritePos(), 12u);
}

TEST(OutputMessage, FailingSetBufferLeavesTheMessageReset)
{
    auto message = std::make_unique<OutputMessage>();
    message->addU32(7);
    // Moves the header position to 10, so that its return to 12 can be seen below.
    message->writeMessageSize(false);
    // One byte over the payload room. The old message is dropped as well, so a caller that catches
    // the error holds an empty message, not the previous one.
    EXPECT_EQ(errorOf([&] { message->setBuffer(std::string(capacity - 11, 'x')); }), "OutputMessage max buffer size reached");
    EXPECT_EQ(message->getHeaderPos(), 12u);
    EXPECT_EQ(message->getWritePos(), 12u);
    EXPECT_EQ(message->getMessageSize(), 0u);
}

TEST(OutputMessage, SizeFieldGoesInFrontOfThePayload)
{
    auto message = std::make_unique<OutputMessage>();
    message->setBuffer("abcde");
    message->writeMessageSize(false);
    // The 2-byte field goes into bytes 10 and 11. Its value 5 counts the payload without the
    // field, while the message size 7 includes it.
    EXPECT_EQ(message->getHeaderPos(), 10u);
    EXPECT_EQ(message->getMessageSize(), 7u);
    EXPECT_EQ(message->getBuffer(), bytes({5, 0}) + "abcde");

    // Setting the buffer again also puts the header position back to 12; otherwise the 4-byte
    // field would not start at 8.
    message->setBuffer("abcde");
    message->writeMessageSize(true);
    EXPECT_EQ(message->getHeaderPos(), 8u);
    EXPECT_EQ(message->getMessageSize(), 9u);
    EXPECT_EQ(message->getBuffer(), bytes({5, 0, 0, 0}) + "abcde");

    // Three 4-byte fields fill the header room; a fourth does not fit.
    message->writeHeaderU32(1);
    message->writeHeaderU32(2);
    // The header position went from 8 to 4 to 0, so nothing is left in front of it.
    EXPECT_EQ(errorOf([&] { message->writeHeaderU32(3); }), "OutputMessage max buffer size reached");
}

TEST(OutputMessage, SizeAndWritePositionCannotReachPastTheBuffer)
{
    auto message = std::make_unique<OutputMessage>();
    // Sets the size without writing anything; the largest size allowed ends exactly at the
    // buffer's end.
    message->setMessageSize(capacity - 12);
    EXPECT_EQ(message->getBuffer().size(), capacity - 12);
    EXPECT_EQ(errorOf([&] { message->setMessageSize(capacity - 11); }), "OutputMessage max buffer size reached");
    EXPECT_EQ(message->getMessageSize(), capacity - 12);

    // One past the last byte is a valid position, that of a full message; just adding to it fails.
    message->setWritePos(capacity);
    EXPECT_EQ(errorOf([&] { message->addU8(1); }), "OutputMessage max buffer size reached");
    EXPECT_EQ(errorOf([&] { message->setWritePos(capacity + 1); }), "OutputMessage max buffer size reached");
    EXPECT_EQ(message->getWritePos(), capacity);
}

// A freshly generated key, set through the decimal texts scripts use.
class RsaMessages : public testing::Test
{
protected:
    // Runs once for the suite, and a failed assertion here reports the missing key. The key stays
    // set in g_crypt for both tests.
    static void SetUpTestSuite()
    {
        // 1024 bits make a block of 128 bytes.
        EVP_PKEY* key = EVP_RSA_gen(1024);
        ASSERT_NE(key, nullptr);
        // OpenSSL allocates both the number and its text for the caller, so the text is copied
        // before the two are freed.
        const auto decimal = [key](const char* name) {
            BIGNUM* number = nullptr;
            EVP_PKEY_get_bn_param(key, name, &number);
            char* text = BN_bn2dec(number);
            std::string result = text;
            OPENSSL_free(text);
            BN_free(number);
            return result;
        };
        g_crypt.rsaSetPublicKey(decimal(OSSL_PKEY_PARAM_RSA_N), decimal(OSSL_PKEY_PARAM_RSA_E));
        g_crypt.rsaSetPrivateKey(decimal(OSSL_PKEY_PARAM_RSA_FACTOR1), decimal(OSSL_PKEY_PARAM_RSA_FACTOR2), decimal(OSSL_PKEY_PARAM_RSA_D));
        // g_crypt was given texts, not this object, so the key can be freed here.
        EVP_PKEY_free(key);
    }
};

TEST_F(RsaMessages, BlockRoundTripThroughBothMessages)
{
    const int k = g_crypt.rsaGetSize();
    ASSERT_EQ(k, 128);
    auto output = std::make_unique<OutputMessage>();
    // Stays outside the block: encryptRsa works on the last k bytes of the message.
    output->addU8(0xEE);
    // A leading zero keeps the block, read as a number, below the modulus. decryptRsa also uses it
    // to recognise success.
    output->addU8(0);
    output->addString("account");
    // Fills the block to 128 bytes: 1 for the zero, 9 for the string (2 + 7) and 118 of padding.
    output->addPaddingBytes(k - 1 - 9, 0x33);
    const std::string plain = output->getBuffer();
    output->encryptRsa();
    EXPECT_EQ(output->getMessageSize(), uint32_t(k + 1));
    EXPECT_NE(output->getBuffer(), plain);

    auto input = std::make_unique<InputMessage>();
    input->setBuffer(output->getBuffer());
    // Brings the read position to the block's first byte, where decryptRsa starts.
    EXPECT_EQ(input->getU8(), 0xEE);
    EXPECT_TRUE(input->decryptRsa(k));
    // decryptRsa has already taken the leading zero, so the string comes next.
    EXPECT_EQ(input->getString(), "account");
    // The block is deciphered in place, which makes the whole buffer equal to the plain one again.
    EXPECT_EQ(input->getBuffer(), plain);
}

TEST_F(RsaMessages, FailuresAreReported)
{
    const int k = g_crypt.rsaGetSize();
    auto output = std::make_unique<OutputMessage>();
    // One byte short of a block; the message must come out of the failure as it was.
    output->addPaddingBytes(k - 1, 0);
    EXPECT_EQ(errorOf([&] { output->encryptRsa(); }), "insufficient bytes in buffer to encrypt");
    EXPECT_EQ(output->getBuffer(), std::string(k - 1, '\0'));

    // A block of the wrong size is not deciphered and is no success, even when its first byte is 0.
    auto input = std::make_unique<InputMessage>();
    input->setBuffer(std::string(k + 1, '\0'));
    EXPECT_FALSE(input->decryptRsa(k - 1));
    EXPECT_EQ(input->getReadSize(), 0);
    // More bytes than the k + 1 present, which is an exception, not a false result.
    EXPECT_EQ(errorOf([&] { input->decryptRsa(k + 2); }), "InputMessage eof reached");
    // A block at or above the modulus cannot be deciphered.
    input->setBuffer(std::string(k, '\xFF'));
    EXPECT_FALSE(input->decryptRsa(k));
}

} // namespace
