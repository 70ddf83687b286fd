/*
 * Builds the login packet field by field, with g_features deciding which fields are present, and
 * sends it. The credentials go into a block that starts at a remembered offset, carries the new
 * XTEA key and is sealed with RSA before anything is added behind it; the platform block may
 * follow as a second sealed block. The checksum is enabled before the send, and XTEA and the other
 * modes after it. A block that does not fit the RSA key ends in refuseLogin, with no login packet
 * sent.
 */
#include "loginpacket.h"
#include "protocolgame.h"
#include "protocolgamechecks.h"
#include "protocolversion.h"

#include <client/things/sessionstate.h>
#include <client/things/thingtypemanager.h>

#include <framework/core/app/graphicalapplication.h>
#include <framework/core/crypt.h>
#include <framework/core/logger.h>
#include <framework/platform/platform.h>
#include <framework/stdext/cast.h>
#include <framework/stdext/format.h>

#include <algorithm>

namespace {

constexpr uint8_t LoginOpcode = 10;
constexpr const char* ClientName = "QLNqx";
constexpr size_t MaxPlatformText = 20;
constexpr size_t MaxMacAddresses = 4;

} // namespace

namespace loginpacket {

PlatformIdentity currentPlatformIdentity()
{
    PlatformIdentity identity;
    identity.userName = g_platform.getUserName();
    identity.cpuName = g_platform.getCPUName();
    // Bytes to mebibytes: 8589934592 becomes 8192.
    identity.memoryMebibytes = static_cast<uint32_t>(static_cast<uint64_t>(g_platform.getTotalSystemMemory() / 1048576));
    identity.macAddresses = g_platform.getMacAddresses();
    return identity;
}

void addPlatformBlock(OutputMessage& message, const PlatformIdentity& identity)
{
    message.addU8(0);
    // The cut is made in bytes, so it can fall inside a multi-byte character.
    message.addString(identity.userName.substr(0, MaxPlatformText));
    message.addString(identity.cpuName.substr(0, MaxPlatformText));
    message.addU32(identity.memoryMebibytes);
    // The count written is the capped one, so it matches the number of strings that follow: six
    // addresses give a 4 and four strings.
    const size_t count = std::min(identity.macAddresses.size(), MaxMacAddresses);
    message.addU8(static_cast<uint8_t>(count));
    for(size_t i = 0; i < count; ++i)
        message.addString(identity.macAddresses[i]);
}

// Takes the text up to the first space, or all of it when there is none, and drops the dots:
// "1.4.2 beta" becomes "142" and then 142.
uint16_t clientVersionNumber(std::string_view appVersion)
{
    std::string digits;
    for(const char c : appVersion.substr(0, appVersion.find(' ')))
        if(c != '.')
            digits += c;
    // Pads a major and a one-digit minor version to three digits, so that "3.2" ranks below
    // "3.21": 320 against 321.
    if(digits.size() == 2)
        digits += '0';
    // Leading digits after an optional sign, kept to their low 16 bits.
    size_t i = 0;
    bool negative = false;
    if(i < digits.size() && (digits[i] == '+' || digits[i] == '-'))
        negative = digits[i++] == '-';
    uint16_t number = 0;
    for(; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i)
        number = static_cast<uint16_t>(number * 10 + (digits[i] - '0'));
    // A negative number wraps in 16 bits: "-5" has two characters, is padded to "-50" and gives
    // 65486.
    return negative ? static_cast<uint16_t>(-number) : number;
}

// No account at all (a recorded session's login) is account 0, not a failed read.
uint32_t accountNumber(const std::string& account) { return account.empty() ? 0 : stdext::from_string<uint32_t>(account); }

} // namespace loginpacket

int LoginIdentity::osCode() const
{
    // 0 is a valid custom code; a negative value leaves the choice to the platform.
    if(customOs >= 0)
        return customOs;
    const std::string platform = g_app.getOs();
    if(platform == "windows")
        return 20;
    if(platform == "android")
        return 23;
    return 21;
}

void ProtocolGame::sendPreLoginLine()
{
    const auto message = stdext::make_shared_object<OutputMessage>();
    // The line is set as the buffer's content instead of being added as a string field; the
    // newline marks its end.
    message->setBuffer(m_worldName + "\n");
    send(message, true);
}

void ProtocolGame::sendLoginPacket(uint32_t challengeTimestamp, uint8_t challengeRandom)
{
    // The result can be dropped because refuseLogin has already reported the failure when false
    // comes back.
    trySendLoginPacket(challengeTimestamp, challengeRandom);
}

// Returns false when a block could not be sealed; the connection modes are then left untouched.
// The challenge values are written only under LoginChallenge.
bool ProtocolGame::trySendLoginPacket(uint32_t challengeTimestamp, uint8_t challengeRandom)
{
    const bool enciphered = g_features.has(feature::RsaAndXtea);
    if(!enciphered)
        warnCleartextLogin();
    const auto message = stdext::make_shared_object<OutputMessage>();
    message->addU8(LoginOpcode);
    message->addU16(static_cast<uint16_t>(m_loginIdentity.osCode()));
    message->addU16(static_cast<uint16_t>(m_loginIdentity.announcedProtocolVersion(sessionProtocolVersion())));
    if(g_features.has(feature::ClientVersion))
        message->addU32(static_cast<uint32_t>(g_session.clientVersion));
    if(g_features.has(feature::NewLayout) && sessionProtocolVersion() >= 1240)
        message->addString(std::to_string(g_session.clientVersion));
    if(g_features.has(feature::ContentRevision))
        message->addU16(g_things.getContentRevision());
    if(g_features.has(feature::UnnamedLoginByte))
        message->addU8(0);

    // Marks where the sealed part begins; the fields before it stay readable without the key.
    const uint32_t rsaBlockStart = message->getMessageSize();
    // A leading zero byte keeps the block, read as one big number, below the RSA modulus.
    message->addU8(0);
    if(enciphered) {
        // The key must exist before its words are written. Inside the sealed block they give the
        // server the key for the traffic that follows.
        generateXteaKey();
        for(const uint32_t word : getXteaKey())
            message->addU32(word);
        message->addU8(0);
    }
    // A session key stands in for the account, password and authenticator token together.
    if(g_features.has(feature::SessionKey)) {
        message->addString(m_sessionKey);
        message->addString(m_characterName);
    } else {
        if(g_features.has(feature::AccountNames))
            message->addString(m_account);
        else
            message->addU32(loginpacket::accountNumber(m_account));
        message->addString(m_characterName);
        message->addString(m_password);
        if(g_features.has(feature::Authenticator))
            message->addString(m_authenticatorToken);
    }
    if(g_features.has(feature::LoginChallenge)) {
        message->addU32(challengeTimestamp);
        message->addU8(challengeRandom);
    }
    const std::string extendedData = getLoginExtendedData();
    if(!extendedData.empty())
        message->addString(extendedData);
    else {
        message->addString(ClientName);
        message->addU16(loginpacket::clientVersionNumber(g_app.getVersion()));
    }
    // Must come before any later field is added, since the padding goes to the end of the message.
    if(enciphered && !sealRsaBlock(*message, rsaBlockStart, "login"))
        return false;

    if(g_features.has(feature::PlatformBlock)) {
        const uint32_t platformBlockStart = message->getMessageSize();
        loginpacket::addPlatformBlock(*message, loginpacket::currentPlatformIdentity());
        if(enciphered && !sealRsaBlock(*message, platformBlockStart, "platform"))
            return false;
    }

    // Before the send, so that the login packet is already covered.
    if(g_features.has(feature::Checksum))
        enableChecksum();
    message->keepOutOfRecords();
    send(message);
    // Only after the send: the server learns the XTEA key from this very packet and could not
    // decrypt it otherwise.
    if(enciphered)
        enableXteaEncryption();
    if(g_features.has(feature::ForcedDecompression))
        enableForcedDecompression();
    if(g_features.has(feature::SequencedPackets))
        enableSequencedPackets();
    return true;
}

// Names the kinds of data sent in clear, but logs none of their values except the character name.
void ProtocolGame::warnCleartextLogin() const
{
    std::string what = g_features.has(feature::SessionKey) ? "the session key" : "the account and password";
    if(g_features.has(feature::PlatformBlock))
        what += " and the machine's identity (user name, CPU, memory, MAC addresses)";
    g_logger.warning(stdext::format("The login of '%s' sends %s in clear: the features in force ask for no encryption",
                                    m_characterName, what));
}

bool ProtocolGame::sealRsaBlock(OutputMessage& message, uint32_t blockStart, const char* blockName)
{
    const int rsaSize = g_crypt.rsaGetSize();
    const uint32_t used = message.getMessageSize() - blockStart;
    // The size is tested for 0 or less first, so the cast never sees a negative number. A block
    // exactly as long as the key still fits.
    if(rsaSize <= 0 || used > static_cast<uint32_t>(rsaSize)) {
        refuseLogin(stdext::format("the %s block of %d bytes does not fit the RSA key of %d bytes", blockName, int(used),
                                   std::max(rsaSize, 0)));
        return false;
    }
    // Fills the block up to the key size: 100 bytes used with a 128-byte key get 28 zero bytes.
    message.addPaddingBytes(rsaSize - static_cast<int>(used), 0);
    message.encryptRsa();
    return true;
}

void ProtocolGame::refuseLogin(const std::string& reason)
{
    // The game may drop its reference to this protocol.
    const ProtocolGamePtr self(this);
    const std::string text = "login refused: " + reason;
    // Logged here so that the reason survives even when the responses object ignores errors.
    g_logger.logFunc(Fw::LogError, text, "ProtocolGame::sendLoginPacket");
    // The scripts hear of it as of a login error; the attempt ends as the client's.
    m_responses->processLoginError(text);
    m_responses->processLoginRefused(*this);
}
