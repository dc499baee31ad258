// Every file and console call of the core goes through here: in a run each is passed on to the
// host as it is; in a check (a dry run) to the dry run's table of calls (dryrun/dry_run.h), which
// pass reads on to the host and hold every write back, the same for both hosts.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace io {

struct Calls {
  host::Status (*open)(host::Path path, host::Access access, host::Handle& file);
  host::Status (*create)(host::Path path, host::Handle& file);
  host::Status (*read)(host::Handle file, void* into, std::uint16_t count, std::uint16_t& got);
  host::Status (*write)(host::Handle file, const void* from, std::uint16_t count);
  host::Status (*seek)(host::Handle file, host::Position offset);
  host::Status (*size)(host::Handle file, host::Position& size);
  host::Status (*close)(host::Handle file);
};

// The dry run's calls, once it has begun; none in a run, which makes the host's own.
extern const Calls* dryRun;

// As the host calls of the same names (host/host.h).
host::Status Open(host::Path path, host::Access access, host::Handle& file);
host::Status Create(host::Path path, host::Handle& file);
host::Status Read(host::Handle file, void* into, std::uint16_t count, std::uint16_t& got);
host::Status Write(host::Handle file, const void* from, std::uint16_t count);
host::Status Seek(host::Handle file, host::Position offset);
host::Status Size(host::Handle file, host::Position& size);
host::Status Close(host::Handle file);
void ClearScreen();
void ConsoleLine(const char* text, std::uint16_t length);

}  // namespace io
