#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string_view>

#include "devicesim/src/answer_script.h"
#include "devicesim/src/frame_parser.h"
#include "devicesim/src/output.h"
#include "devicesim/src/run_end.h"

namespace devicesim {

// Who is at the other end of the device's link: a TCP client, or the serial
// line, each numbered in the run (a line is numbered each time it is opened).
struct Peer {
    enum class Kind { Client, Line };
    Kind kind;
    unsigned number;
};

enum class Disconnect {
    ByPeer,      // the client closed or reset the connection; the line went away at its far end
    ByScript,    // a scripted drop
    ByStop,      // the device stopped while connected
    NotReading,  // an answer could not go out within the send limit
};

// Everything the device records about a run: the goods list (UTF-8, only
// the records it accepted), the raw bytes it took in, and a readable log.
// Files are written through at every event, so they are complete by the
// time the answer to a line leaves the device; no write to them outlasts the
// run's end.
class Journal {
public:
    // Empty paths mean no such file. Throws OutputError if a file cannot be
    // opened.
    Journal(std::ostream &display, const std::filesystem::path &goodsPath, const std::filesystem::path &rawPath,
            const RunEnd &end);

    void Listening(std::uint16_t port);
    void ServingLine(const std::filesystem::path &path, std::string_view settings);
    void Connected(Peer peer);
    void TookIn(std::string_view bytes);
    void RecordAnswered(std::size_t number, const Record &record, const Answer &answer);
    void LineRejected(const Rejected &rejected, const std::optional<Answer> &answer);
    void BytesSkipped(const Skipped &skipped);
    void Disconnected(Peer peer, Disconnect how);
    void Note(std::string_view line);

private:
    struct OutputFile {
        std::filesystem::path path;
        Output output;
    };

    static std::optional<OutputFile> Open(const std::filesystem::path &path, const RunEnd &end);
    static void Write(OutputFile &file, std::string_view bytes);

    std::ostream &display_;
    std::optional<OutputFile> goods_;
    std::optional<OutputFile> raw_;
};

}  // namespace devicesim
