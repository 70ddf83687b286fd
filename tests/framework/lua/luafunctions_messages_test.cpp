/*
 * Drives InputMessage and OutputMessage from Lua chunks and compares the one text each chunk
 * returns with the expected line. Lua helpers go in front of each chunk, so a refused call becomes
 * its short error text and sits in that line beside the values read. An output message starts
 * writing at position 12, so its 327680-byte buffer leaves 327668 bytes for data. The RSA test
 * first puts a new key into Lua globals, then encrypts in one message and decrypts the same bytes
 * in another.
 */
#include "luatest.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <string>

namespace {

// Lua helpers: the error text of a failing call, or "ok"; bytes of a list.
const char* const messageHelpers = R"lua(
local function fails(f, ...)
  local ok, err = pcall(f, ...)
  if ok then return "ok" end
  return (tostring(err):gsub("^C%+%+ call failed: ", ""):match("^[^\n]*"))
end
local function bytes(...) return string.char(...) end
)lua";

// The helpers are Lua locals, visible only inside the chunk that declares them, so their text has
// to be joined to the test's own text instead of being run once beforehand.
std::string withHelpers(const std::string& chunk)
{
    return std::string(messageHelpers) + chunk;
}

} // namespace

// A peek leaves the read position alone and a get moves it: bytes 1, 2 read as 0x0201 = 513 both
// ways, and only then is the end reached. A refused read consumes nothing. The last string claims
// 9 bytes with none behind it, and its 2-byte length is still unread after the error.
TEST_F(LuaTest, InputMessageReadsPeeksAndEnd)
{
    EXPECT_EQ(run(withHelpers(R"lua(
        local m = InputMessage.create()
        local fresh = table.concat({ m:getReadSize(), m:getUnreadSize(), m:getMessageSize(), tostring(m:eof()),
                                     fails(m.getU8, m) }, " ")
        m:setBuffer(bytes(1, 2))
        local peeks = table.concat({ m:peekU8(), m:peekU8(), m:getReadSize(), m:peekU16(), m:getU16(), tostring(m:eof()),
                                     fails(m.peekU8, m), m:getReadSize() }, " ")
        return fresh .. " | " .. peeks
    )lua")),
              "0 0 0 true InputMessage eof reached | 1 1 0 513 513 true InputMessage eof reached 2");

    // One reader per width, little-endian, then the length-prefixed string.
    EXPECT_EQ(run(withHelpers(R"lua(
        local m = InputMessage.create()
        m:setBuffer(bytes(0xFE, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 1, 2, 3, 4, 5, 6, 0, 0, 3, 0) .. "abc" .. bytes(9, 0))
        local got = { m:getU8(), m:peekU16(), m:getU16(), m:peekU32(), m:getU32(), m:peekU64(), m:getU64(), m:getString() }
        got[#got + 1] = fails(m.getString, m)
        got[#got + 1] = m:getUnreadSize()
        return table.concat(got, " ")
    )lua")),
              "254 4660 4660 305419896 305419896 6618611909121 6618611909121 abc InputMessage eof reached 2");

    // Skips are not checked, but they cannot wrap the position back into the message.
    EXPECT_EQ(run(withHelpers(R"lua(
        local m = InputMessage.create()
        m:setBuffer("abcd")
        m:skipBytes(10)
        local past = tostring(m:eof()) .. " " .. fails(m.getU8, m)
        m:setBuffer("abcd")
        m:skipBytes(0xFFFFFFFF)
        local wrapped = tostring(m:eof()) .. " " .. fails(m.getU8, m) .. " " .. fails(m.getString, m)
        return past .. " | " .. wrapped
    )lua")),
              "true InputMessage eof reached | true InputMessage eof reached InputMessage eof reached");
}

// Both classes accept 327668 bytes and refuse 327669. For output, 12 + 327668 = 327680 fills the
// buffer, so one more addU8 fails. setBuffer replaces what was written before, here the 5, and a
// refused setBuffer leaves the output message empty, with size 0 and position 12.
TEST_F(LuaTest, MessageBuffersStopAtTheirCapacity)
{
    EXPECT_EQ(run(withHelpers(R"lua(
        local fits, over = string.rep("x", 327668), string.rep("x", 327669)
        local i = InputMessage.create()
        local o = OutputMessage.create()
        local input = fails(i.setBuffer, i, fits) .. " " .. i:getMessageSize() .. " " .. fails(i.setBuffer, i, over)
        o:addU8(5)
        local output = fails(o.setBuffer, o, fits) .. " " .. o:getWritePos() .. " " .. fails(o.addU8, o, 1)
        output = output .. " " .. fails(o.setBuffer, o, over) .. " " .. o:getMessageSize() .. " " .. o:getWritePos()
        return input .. " | " .. output
    )lua")),
              "ok 327668 InputMessage max buffer size reached | ok 327680 OutputMessage max buffer size reached "
              "OutputMessage max buffer size reached 0 12");

    // A size set by hand cannot let later writes or getBuffer reach past the buffer.
    EXPECT_EQ(run(withHelpers(R"lua(
        local o = OutputMessage.create()
        o:setMessageSize(327668)
        return fails(o.addU8, o, 1) .. " " .. #o:getBuffer() .. " " .. o:getWritePos()
    )lua")),
              "OutputMessage max buffer size reached 327668 12");
}

TEST_F(LuaTest, OutputMessageWrites)
{
    // Numbers go out little-endian: 2^40 + 5 becomes 5, 0, 0, 0, 0, 1, 0, 0. An omitted value is
    // written as 0, which gives 1 + 4 + 8 + 1 = 14 bytes. A padding count of zero or less adds
    // nothing.
    EXPECT_EQ(run(withHelpers(R"lua(
        local o = OutputMessage.create()
        o:addU16(0x1234)
        local first = o:getBuffer() == bytes(0x34, 0x12) and o:getMessageSize() == 2 and o:getWritePos() == 14
        o:reset()
        o:addU8(1) o:addU32(0x04030201) o:addU64(2^40 + 5) o:addU8()
        local second = o:getBuffer() == bytes(1, 1, 2, 3, 4, 5, 0, 0, 0, 0, 1, 0, 0, 0)
        o:reset()
        o:addPaddingBytes(0, 7) o:addPaddingBytes(-3, 7)
        local none = o:getMessageSize() == 0 and o:getWritePos() == 12
        o:addPaddingBytes(3, 7)
        o:addString("ab")
        local third = o:getBuffer() == bytes(7, 7, 7, 2, 0) .. "ab"
        return tostring(first and second and none and third)
    )lua")),
              "true");

    // A string takes 2 length bytes plus its text, so the longest one gives 65535 + 2 = 65537.
    // Room is checked for both parts together: "ab" needs 4 bytes where 3 are left, and the
    // position stays at 327677 with no lone length written.
    EXPECT_EQ(run(withHelpers(R"lua(
        local o = OutputMessage.create()
        local longest = fails(o.addString, o, string.rep("y", 65535)) .. " " .. o:getMessageSize()
        o:reset()
        local over = fails(o.addString, o, string.rep("y", 65536)) .. " " .. o:getMessageSize()
        o:setWritePos(327680 - 3)
        return longest .. " | " .. over .. " | " .. fails(o.addString, o, "ab") .. " " .. o:getWritePos()
    )lua")),
              "ok 65537 | string length > 65535 0 | OutputMessage max buffer size reached 327677");
}

namespace {

// A fresh key, handed to the script as the decimal texts g_crypt takes.
void setRsaKeyGlobals()
{
    // 1024 bits make the 128-byte block that the test below counts on.
    EVP_PKEY* key = EVP_RSA_gen(1024);
    ASSERT_NE(key, nullptr);
    // The first entry spells out std::pair because the element type is deduced from it; the other
    // braced entries are then converted to that type.
    for(const auto& [global, param] : {std::pair{"rsaN", OSSL_PKEY_PARAM_RSA_N}, {"rsaE", OSSL_PKEY_PARAM_RSA_E},
                                       {"rsaD", OSSL_PKEY_PARAM_RSA_D}, {"rsaP", OSSL_PKEY_PARAM_RSA_FACTOR1},
                                       {"rsaQ", OSSL_PKEY_PARAM_RSA_FACTOR2}}) {
        // A null pointer makes OpenSSL allocate the number, which this loop then owns and frees.
        BIGNUM* number = nullptr;
        ASSERT_EQ(EVP_PKEY_get_bn_param(key, param, &number), 1);
        char* text = BN_bn2dec(number);
        luaInterface.pushString(text);
        luaInterface.setGlobal(global);
        OPENSSL_free(text);
        BN_free(number);
    }
    EVP_PKEY_free(key);
}

} // namespace

TEST_F(LuaTest, RsaBlocksThroughTheScriptKey)
{
    setRsaKeyGlobals();
    // Both messages hold a full 128-byte block, so the refusal comes from the unset key and not
    // from the length.
    EXPECT_EQ(run(withHelpers(R"lua(
        g_crypt.rsaSetPublicKey("", "")
        local o, i = OutputMessage.create(), InputMessage.create()
        o:addPaddingBytes(128, 0)
        i:setBuffer(string.rep("\0", 128))
        return fails(o.encryptRsa, o) .. " " .. fails(i.decryptRsa, i, 128)
    )lua")),
              "rsa key not set rsa key not set");

    // encryptRsa works on the last k bytes. The message has 1 + 1 + 8 + 119 = 129, so 0xEE stays
    // readable in front. The zero that opens the block keeps its number below the modulus, and
    // decryptRsa consumes it, so getString follows directly. A size of k - 1 gives false without
    // moving. At the end 119 bytes are unread, too few for k + 1, which raises the end-of-message
    // error. The globals outlive the chunk, hence the nils.
    EXPECT_EQ(run(withHelpers(R"lua(
        g_crypt.rsaSetPublicKey(rsaN, rsaE)
        g_crypt.rsaSetPrivateKey(rsaP, rsaQ, rsaD)
        local k = g_crypt.rsaGetSize()
        local o = OutputMessage.create()
        o:addU8(0xEE)
        local short = fails(o.encryptRsa, o)
        o:addU8(0) o:addString("secret") o:addPaddingBytes(k - 9, 0x33)
        local plain = o:getBuffer()
        o:encryptRsa()
        local i = InputMessage.create()
        i:setBuffer(o:getBuffer())
        local wrong = tostring(i:decryptRsa(k - 1)) .. " " .. i:getReadSize()
        local head = i:getU8()
        local round = tostring(o:getBuffer() ~= plain) .. " " .. tostring(i:decryptRsa(k)) .. " " .. i:getString()
        g_crypt.rsaSetPublicKey("", "")
        rsaN, rsaE, rsaD, rsaP, rsaQ = nil, nil, nil, nil, nil
        return table.concat({ k, short, wrong, head, round, fails(i.decryptRsa, i, k + 1) }, " ")
    )lua")),
              "128 insufficient bytes in buffer to encrypt false 0 238 true true secret InputMessage eof reached");
}
