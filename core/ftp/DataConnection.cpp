// Setting up data connections: PORT and PASV (with the passive port range and
// router address), TYPE, MODE, STRU and ABOR.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

#include "core/base/StrUtils.h"
#include "core/config/ServerRegistry.h"
#include "core/ftp/FTPProcessor.h"
#include "core/net/Errors.h"

namespace pellorin {

namespace {

const char* const kSyntaxError = "501 Syntax error in parameters or arguments";
const char* const kNotImplemented = "504 Command not implemented for that parameter";

// The six numbers of a PORT argument: the text before each of the first five
// commas and the rest; false when a comma is missing or a piece is not a
// decimal number.
bool ParsePortArgument(const std::string& text, std::array<int64_t, 6>& numbers) {
    size_t start = 0;
    for (size_t i = 0; i < numbers.size(); ++i) {
        size_t comma = i + 1 < numbers.size() ? text.find(',', start) : text.size();
        if (comma == std::string::npos) return false;
        if (!TryStrToInt64(Trim(text.substr(start, comma - start)), numbers[i]) || numbers[i] == -1) return false;
        start = comma + 1;
    }
    return true;
}

// MODE and STRU: one value is served, others are known but not implemented;
// nothing is stored.
std::string FixedChoiceReply(const std::string& argument, const std::string& served, std::string_view known,
                             const std::string& servedReply) {
    std::string value = UpperCase(argument);
    if (value == served) return servedReply;
    if (value.size() == 1 && known.find(value[0]) != std::string_view::npos) return kNotImplemented;
    return kSyntaxError;
}

std::string PortBytes(int port) { return std::to_string(port >> 8) + "," + std::to_string(port & 0xFF); }

}  // namespace

void TFTPProcessor::DoType(const std::string& line) {
    std::string arg = UpperCase(ArgumentOf(line));
    char kind = arg.empty() ? '\0' : arg[0];
    if (kind == 'A') {
        FAsciiType = true;
        SendReply("200 Type set to ASCII");
    } else if (kind == 'I') {
        FAsciiType = false;
        SendReply("200 Type set to Image (binary)");
    } else if (kind == 'L') {
        std::string byteSize = ArgumentOf(arg);
        if (byteSize == "8" || byteSize.empty()) {
            FAsciiType = false;
            SendReply("200 Type set to L (byte size 8)");
        } else {
            SendReply("504 Byte size must be 8");
        }
    } else {
        SendReply(kSyntaxError);
    }
}

void TFTPProcessor::DoMode(const std::string& line) {
    SendReply(FixedChoiceReply(ArgumentOf(line), "S", "BC", "200 MODE command OK"));
}

void TFTPProcessor::DoStru(const std::string& line) {
    SendReply(FixedChoiceReply(ArgumentOf(line), "F", "RP", "200 STRU command OK"));
}

void TFTPProcessor::DoAbor(const std::string&) { SendReply("226 Abort command successful"); }

void TFTPProcessor::DoPort(const std::string& line) {
    StopPassive();
    std::array<int64_t, 6> n{};
    if (!ParsePortArgument(ArgumentOf(line), n)) {
        SendReply(kSyntaxError);
        return;
    }
    std::string host = std::to_string(n[0]) + "." + std::to_string(n[1]) + "." + std::to_string(n[2]) + "." +
                       std::to_string(n[3]);
    // Data goes only to the client itself, never to a third machine.
    if (host != PeerAddress()) {
        SendReply(kSyntaxError);
        return;
    }
    FPortHost = host;
    FPortNumber = static_cast<uint16_t>(n[4] * 256 + n[5]);
    SendReply("200 Port command successful");
}

void TFTPProcessor::DoPasv(const std::string&) {
    StopPassive();
    std::string address = StartPassive();
    SendReply(address.empty() ? "500 All data ports are busy" : "227 Entering passive mode (" + address + ")");
}

void TFTPProcessor::StopPassive() {
    if (!FPassive) return;
    FPassive = false;
    if (FPassiveListener && FPassiveListener->Active()) FPassiveListener->StopListening();
}

std::string TFTPProcessor::StartPassive() {
    if (FPassive) return {};
    FPassive = true;
    TmsSimpleListenerSocket& listener = *FPassiveListener;
    listener.SetServerSocketTimeOut(Socket().TimeOut());
    listener.Socket().SetPollDelay(10);
    listener.SetIPHome("");
    FPassiveArrived = false;

    std::string result;
    if (!Registry().UsePortRanges()) {
        listener.SetPort(0);
        listener.Listen();  // a failure here ends the session
        result = PassiveReplyText(Socket().LocalAddress(), listener.LocalPort());
    } else {
        // Port numbers are unsigned 16-bit values: 40000 is a port, not -25536.
        int low = static_cast<uint16_t>(Registry().PortLo());
        int high = static_cast<uint16_t>(Registry().PortHi());
        for (int port = low; port <= high && !listener.Active(); ++port) {
            listener.SetPort(port);
            try {
                listener.Listen();
            } catch (const EWinsockError&) {
                // taken: try the next one
            }
        }
        std::string router = Registry().RouterAddress();
        if (!listener.Active()) {
            // no port of the range is free
        } else if (!router.empty()) {
            std::replace(router.begin(), router.end(), '.', ',');
            result = router + "," + PortBytes(listener.LocalPort());
        } else {
            result = PassiveReplyText(Socket().LocalAddress(), listener.LocalPort());
        }
    }
    if (result.empty()) {
        FPassive = false;
        if (listener.Active()) listener.StopListening();
    }
    return result;
}

std::string TFTPProcessor::PassiveReplyText(const std::string& address, int port) {
    unsigned bytes[4];
    char tail;
    if (port <= 0 ||
        std::sscanf(address.c_str(), "%u.%u.%u.%u%c", &bytes[0], &bytes[1], &bytes[2], &bytes[3], &tail) != 4)
        return {};
    return std::to_string(bytes[0]) + "," + std::to_string(bytes[1]) + "," + std::to_string(bytes[2]) + "," +
           std::to_string(bytes[3]) + "," + PortBytes(port);
}

}  // namespace pellorin
