// File access in the system's terms: numbered files from 1, byte access with 1-based
// positions, reads past the end filled with zeros, and the mapping of system errors
// onto the program's error codes. Every failure raises a ProgramError (errors.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace lumarex {

// The lowest file number not in use, from 1. Too many open files is error 67.
int freeFile();

enum class Access {
  readOnly,    // the file must exist; never created, never changed
  readWrite,   // created empty when missing; falls back to write-only, then read-only
  createNew,   // a fresh private file (0600), read and written: fails if anything is at
               // the path, symlinks included (O_CREAT | O_EXCL | O_NOFOLLOW)
};

// Opens path for byte access under the given file number. Existing files are never
// shortened. A read-only open of a FIFO or device never blocks.
void openFile(int fileNumber, const std::string& path, Access access);

// Why a read-only openFile of path fails, as the system says it for a message: the
// system's error number (ENOENT, EACCES and the like; EISDIR for a directory, which the
// system opens but this layer refuses), or 0 when it opens. Looks again at the path, so
// it serves a report after a failed open, never a decision.
int readOpenProblem(const std::string& path);

// Opens the program's standard input under the file number, as a file of its own. Its
// blocking mode stays as the process found it: the descriptor's flags are shared with
// whoever handed the input over.
void openStandardInput(int fileNumber);

// Opens the file `name` in a folder held by its descriptor (private_folder.h) as
// Access::createNew does: nothing on the way to it is looked up again.
void createFileIn(int fileNumber, int folder, const std::string& name);

// The open file's length in bytes.
std::int64_t fileLength(int fileNumber);

// A stream (a pipe, FIFO, socket or character device) has no length and no positions of
// its own: its bytes are known only once read.
bool isStream(int fileNumber);
// The open file is a terminal.
bool isTerminal(int fileNumber);

// Moves to the 1-based position (byte offset position - 1); 0 or less is error 63.
// Beyond the end is allowed.
void seekTo(int fileNumber, std::int64_t position);

// Reads count bytes at the current position into out and advances; the part past the
// end of the file is filled with zero bytes. Returns the number of bytes that really
// came from the file.
std::size_t readBytes(int fileNumber, char* out, std::size_t count);

// Reads up to count bytes; 0 at the end of the file. For sequential readers.
std::size_t readSome(int fileNumber, char* out, std::size_t count);

// How often a wait on a stream gives whileWaiting its turn (a signal gives it at once).
inline constexpr int kStreamWaitMilliseconds = 20;

// As readSome, but a stream with nothing to read yet is waited for until bytes come or
// it ends, so 0 means its true end. While it waits, whileWaiting is called every
// kStreamWaitMilliseconds and after each signal; it may raise or throw to end the wait.
std::size_t readWaiting(int fileNumber, char* out, std::size_t count, const std::function<void()>& whileWaiting);

// Puts bytes read from the open file back in front of its unread ones: the next reads
// give them first. For a reader that has to look at a stream's first bytes.
void putBack(int fileNumber, std::string_view bytes);

// Writes the bytes at the current position and advances; a short write is error 61.
void writeBytes(int fileNumber, std::string_view bytes);

// Makes the file at least length bytes long, the new tail reading as zero bytes.
void extendTo(int fileNumber, std::int64_t length);

// The open file's current 1-based position.
std::int64_t filePosition(int fileNumber);

// The system's descriptor of an open file (for the backend's and the tools' own use).
int fileDescriptor(int fileNumber);

void closeFile(int fileNumber);
// Closes every open file and has the system write out its buffers.
void closeAllFiles();

// Deletes the file by name; error 53 when there is none.
void deleteFile(const std::string& path);
// Deletes the file `name` in a folder held by its descriptor; error 53 when there is none.
void deleteFileIn(int folder, const std::string& name);

// Maps an errno value to the program's error code.
int errorCodeFor(int systemError);

}  // namespace lumarex
