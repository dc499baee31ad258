// Every file and console call of the core goes through here, the same for both hosts. In a run
// each is passed on to the host as it is. In a check (a dry run, dryrun/dry_run.h) the writes are
// held back: a file the run reads is read, one it would write or make is asked about with
// questions that change nothing (host::MayWrite, host::Room), and nothing is written, cut or
// made; what the run would meet is told to the dry run through its hooks.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace io {

// As the host calls of the same names (host/host.h).
host::Status Open(host::Path path, host::Access access, host::Handle& file);
host::Status Create(host::Path path, host::Handle& file);
// Only where host::kLinks; elsewhere it is Create.
host::Status CreateNew(host::Path path, host::Handle& file);
host::Status Read(host::Handle file, void* into, std::uint16_t count, std::uint16_t& got);
host::Status Write(host::Handle file, const void* from, std::uint16_t count);
host::Status Seek(host::Handle file, host::Position offset);
host::Status Size(host::Handle file, host::Position& size);
host::Status Close(host::Handle file);
void ClearScreen();
void ConsoleLine(const char* text, std::uint16_t length);

// What holding back tells the dry run, which words it (hooks: this layer reaches the one above
// without including it).
struct DryRunHooks {
  // The run opens a file to write it, or makes it: 0, the status that open then gives, so that
  // it can end in this call, and the line be told with the stack no deeper than it must be. The
  // path is that of a text file, whose characters follow its length byte (a FilePath).
  host::Status (*writes)(host::Path path);
  // What the run has written so far might not fit on the disk or under the limit of a file's
  // size: only writing would tell.
  void (*noRoom)();
  // A call was refused for want of handles, which the host cannot foresee by counting
  // (host::kHandlesForeseen): how the run ends, only the run would tell.
  void (*noHandle)();
};

// A host call for path was refused for want of handles, where the host cannot foresee that: a run
// says so in a warning, path then tail (none where tail is empty: the caller warns itself); held
// back, the dry run is told that it cannot know.
void NoHandleLeft(host::Path path, const char* tail);

// From now on every write is held back, and the console is left alone. Returns how many files
// the process can open at once, which the run's opens are counted against from here on, those
// of files held back too, which take no handle.
std::uint16_t HoldBackWrites(const DryRunHooks& hooks);

}  // namespace io
