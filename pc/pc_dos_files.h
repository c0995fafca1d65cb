// The emulated PC's DOS file services (int 21h): handles, reads, writes,
// seeks, sizes, and read-only views of a regular file.
#pragma once

#include <cstddef>
#include <cstdint>

struct iovec;

namespace pc {

// ---------------------------------------------------------------- DOS files

namespace dos {

// Open flags. Handles are small integers; a failed open gives -1, and every
// later call on -1 fails without effect.
inline constexpr int read_only = 0x0000;
inline constexpr int write_only = 0x0001;
inline constexpr int read_write = 0x0002;
inline constexpr int create = 0x0100;     // create when missing
inline constexpr int exclusive = 0x0200;  // with create: fail when it exists
inline constexpr int truncate = 0x0400;   // empty it when it exists
inline constexpr int append = 0x0800;     // every write goes to the end

int16_t open(const char* path, int flags, int permissions = 0666);
int read(int16_t handle, void* buffer, unsigned count);         // bytes, or -1
int write(int16_t handle, const void* buffer, unsigned count);  // bytes, or -1
// The parts' bytes in order, as one write of them all would put them: the
// bytes written, or -1. The parts are used up as their bytes go.
int64_t write_parts(int16_t handle, iovec* parts, int count);
int64_t seek(int16_t handle, int64_t offset, int whence);       // new offset, or -1
int close(int16_t handle);                                      // 0, or -1
int commit(int16_t handle);                                     // flush to disk; 0, or -1
// Sets the file's size (function 40h with no bytes, at that offset); 0, or -1.
int chsize(int16_t handle, int64_t size);
int remove(const char* path);                                   // 0, or -1
int rename(const char* from, const char* to);                   // 0, or -1; replaces `to`

// Find-first with an attribute mask: the size of the regular file, or -1 when
// none is found. Mask bit 1 (hidden) and bit 0 (read-only) admit those files;
// directories are never found.
int32_t find_first_size(const char* path, uint8_t attributes);

// The errno value of the last failure: a write cut short records the reason
// the rest would not go (ENOSPC, EFBIG), never "no error".
int last_errno();

// Read-only views of a regular file. mappable_size is the file's size, or -1
// for anything else (a pipe, a terminal, a directory); map gives `length`
// bytes from `offset`, a multiple of map_alignment, or nullptr; unmap
// releases a view.
inline constexpr int64_t map_alignment = 64 * 1024;
int64_t mappable_size(int16_t handle);
const char* map(int16_t handle, int64_t offset, size_t length);
void unmap(const char* view, size_t length);

}  // namespace dos

}  // namespace pc
