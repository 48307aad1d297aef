/*
 * Turns the events of a run into up to three records: readable lines on the display stream, a
 * goods list and the raw bytes. The two files are optional members, and an empty path leaves them
 * unset, which the writing methods check before each use. Display lines end in std::endl, and that
 * flush is what sends a line out while the run goes on. File writes go through one helper that
 * turns a vanished reader into an OutputError, so a failing file reaches the caller as an
 * exception.
 */
#include "devicesim/src/journal.h"

#include <string>

#include "hostapi/mazovia.h"

namespace devicesim {

Journal::Journal(std::ostream &display, const std::filesystem::path &goodsPath, const std::filesystem::path &rawPath,
                 const RunEnd &end)
    : display_(display), goods_(Open(goodsPath, end)) {
    try {
        // Opened in the body, not in the initializer list, so that goods_ is already built and can
        // be undone if this throws.
        raw_ = Open(rawPath, end);
    } catch (const OutputError &) {
        // A run that cannot start leaves no goods list of its own making.
        if (goods_ && goods_->output.Created()) {
            // A failed removal must not replace the OutputError being handled, which names the
            // real cause.
            std::error_code ignored;
            std::filesystem::remove(goods_->path, ignored);
        }
        throw;
    }
}

std::optional<Journal::OutputFile> Journal::Open(const std::filesystem::path &path, const RunEnd &end) {
    if (path.empty()) return std::nullopt;
    return OutputFile{path, Output::Open(path, end)};
}

// A reader that goes away is an error for a file, whereas the display merely drops its remaining
// text.
void Journal::Write(OutputFile &file, std::string_view bytes) {
    if (file.output.Write(bytes) == Output::Written::ReaderGone)
        throw OutputError("cannot write " + file.path.string() + ": its reader has closed it");
}

void Journal::Listening(std::uint16_t port) { display_ << "listening on 127.0.0.1:" << port << std::endl; }

void Journal::ServingLine(const std::filesystem::path &path, std::string_view settings) {
    display_ << "serving the line " << path.string() << settings << std::endl;
}

void Journal::Connected(Peer peer) {
    if (peer.kind == Peer::Kind::Client)
        display_ << "client " << peer.number << " connected" << std::endl;
    else
        display_ << "line " << peer.number << " opened" << std::endl;
}

void Journal::TookIn(std::string_view bytes) {
    if (raw_ && !bytes.empty()) Write(*raw_, bytes);
}

// The goods list gets a line only for an accepted record, and gets it before the display does; the
// display shows the record whatever the answer was.
void Journal::RecordAnswered(std::size_t number, const Record &record, const Answer &answer) {
    if (goods_ && answer.Accepts())
        Write(*goods_, ToUtf8<std::string>(record.description, HostCodePage::Mazovia, Utf8ForFile) + '\t' +
                           ToUtf8<std::string>(record.text, HostCodePage::Mazovia, Utf8ForFile) + '\n');
    display_ << "  #" << number << "  \""
             << ToUtf8<std::string>(record.description, HostCodePage::Mazovia, Utf8ForDisplay) << "\"  \""
             << ToUtf8<std::string>(record.text, HostCodePage::Mazovia, Utf8ForDisplay) << "\"  -> " << answer.Name()
             << std::endl;
}

void Journal::LineRejected(const Rejected &rejected, const std::optional<Answer> &answer) {
    display_ << "  rejected: " << Describe(rejected.reason) << ", " << rejected.length << " bytes  -> "
             << (answer ? answer->Name() : "not answered") << std::endl;
}

void Journal::BytesSkipped(const Skipped &skipped) {
    display_ << "  skipped " << skipped.length << " bytes outside a line" << std::endl;
}

void Journal::Disconnected(Peer peer, Disconnect how) {
    const bool client = peer.kind == Peer::Kind::Client;
    display_ << (client ? "client " : "line ") << peer.number;
    switch (how) {
    case Disconnect::ByPeer: display_ << (client ? " closed the connection" : " lost: the far end closed it"); break;
    case Disconnect::ByScript:
        display_ << " dropped by the script" << (client ? "" : ": closed, to be opened again");
        break;
    case Disconnect::ByStop: display_ << " cut off: the device is stopping"; break;
    case Disconnect::NotReading:
        display_ << " dropped: " << (client ? "it does" : "the far end does") << " not read its answers"
                 << (client ? "" : "; closed, to be opened again");
        break;
    }
    display_ << std::endl;
}

void Journal::Note(std::string_view line) { display_ << line << std::endl; }

}  // namespace devicesim
