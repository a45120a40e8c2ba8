// Moving bytes over a data connection: SendData and ReceiveData, passive and
// active, with the urgent-data abort of a running transfer.
#include <algorithm>

#include "core/config/ServerRegistry.h"
#include "core/ftp/FTPProcessor.h"
#include "core/net/Errors.h"

namespace pellorin {

namespace {

const char* const kPassiveOnlyText = "This server accepts only passive connections";

void CloseQuietly(TmsSocket& socket) {
    try {
        socket.Close();
    } catch (...) {
        // already failing: the first error is the one that counts
    }
}

}  // namespace

bool TFTPProcessor::RefusedAsNotPassive() {
    if (FPassive || !Registry().PassiveOnly()) return false;
    SendReply(std::string("425 ") + kPassiveOnlyText);
    return true;
}

void TFTPProcessor::TransferFailed(const Exception& error) {
    if (error.Message().find("[10060]") != std::string::npos) {
        LogAlways(" Timeout when connecting to the Client");
        FQuit = true;
        return;
    }
    SendReply("426 File transfer aborted. " + error.Message());
}

void TFTPProcessor::SendData(TStream& stream) {
    const int64_t start = std::max<int64_t>(FRestOffset, 0);
    RunTransfer(FSendBlock, [&](TmsSocket& data) { data.SendStream(stream, start); });
}

void TFTPProcessor::SendData(int fd, int64_t size) {
    const int64_t start = std::max<int64_t>(FRestOffset, 0);
    RunTransfer(FSendBlock, [&](TmsSocket& data) { data.SendFile(fd, start, size); });
}

void TFTPProcessor::ReceiveData(TStream& stream, bool append) {
    const int64_t restOffset = FRestOffset;
    RunTransfer(FRecvBlock, [&](TmsSocket& data) {
        if (restOffset >= 0)
            stream.SetPosition(restOffset);
        else if (!append)
            stream.SetPosition(0);
        data.ReceiveStream(stream, -2, 0);  // until the client closes, from the stream's position
    });
}

void TFTPProcessor::RunTransfer(int blockSize, const std::function<void(TmsSocket& data)>& move) {
    const bool passive = FPassive;
    TmsSocket& data = passive ? FPassiveListener->Socket() : *FDataClient;
    BeginTransfer(passive);
    try {
        if (passive)
            AcceptPassiveConnection();
        else
            ConnectActive();
        // Connecting starts from a clean socket state: an abort that came
        // before would otherwise be forgotten.
        if (FAbortRequested) throw EmsCanceledError();
        data.SetBufferSize(blockSize);
        move(data);
        data.Close();
    } catch (...) {
        bool aborted = EndTransfer();
        FRestOffset = -1;
        CloseQuietly(data);
        try {
            StopPassive();
        } catch (...) {
        }
        if (aborted) AnswerAbort();
        throw;
    }
    EndTransfer();
    FRestOffset = -1;
    StopPassive();
}

void TFTPProcessor::ConnectActive() {
    if (Registry().PassiveOnly()) throw Exception(kPassiveOnlyText);
    FDataClient->SetHost(FPortHost);
    FDataClient->SetPort(FPortNumber);
    FDataClient->Connect();
}

TmsSocket& TFTPProcessor::AcceptPassiveConnection() {
    TmsSimpleListenerSocket& listener = *FPassiveListener;
    TmsSocket& data = listener.Socket();
    // The client may send the command before it connects: wait for it, as
    // long as an idle data connection may last.
    if (!listener.WaitForConnection(data.TimeOut())) throw EmsTimedOutError();
    // One connection per PASV; nobody may take the place of the one accepted.
    if (listener.Active()) listener.StopListening();
    // A listening port can be reached by anyone: only the client itself may
    // use it, or another machine could take the data.
    if (data.PeerAddress() != PeerAddress())
        throw Exception("Data connection from " + data.PeerAddress() + " refused: not the client's address");
    return data;
}

void TFTPProcessor::BeginTransfer(bool passive) {
    std::lock_guard lock(FDataLock);
    FTransferRunning = true;
    FTransferPassive = passive;
    FAbortRequested = false;
}

bool TFTPProcessor::EndTransfer() {
    std::lock_guard lock(FDataLock);
    FTransferRunning = false;
    return FAbortRequested.exchange(false);
}

void TFTPProcessor::AnswerAbort() {
    // The client sent its ABOR line behind the urgent data; it belongs to the
    // abort, not to the command loop.
    ReadCommand();
    SendReply("226 Abort command successful. Closing data connection");
}

}  // namespace pellorin
