// DOS file services over host files, and the write fault of the test double.
#include <gtest/gtest.h>
#include <sys/uio.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>

#include "host.h"
#include "pc.h"
#include "run.h"
#include "test_double.h"

namespace dos = pc::dos;
using testsupport::read_file;
using testsupport::scratch_dir;
using testsupport::write_file;

TEST(DosFile, FailedOpenGivesMinusOneAndEveryCallOnItFails) {
  scratch_dir dir;
  int16_t h = dos::open(dir.file("missing").c_str(), dos::read_only);
  EXPECT_EQ(h, -1);
  // Filled beforehand so that a failed read which still wrote into the buffer would show.
  char buf[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(dos::read(h, buf, 4), -1);
  EXPECT_EQ(dos::write(h, "abcd", 4), -1);
  EXPECT_EQ(dos::seek(h, 0, SEEK_SET), -1);
  EXPECT_EQ(dos::commit(h), -1);
  EXPECT_EQ(dos::close(h), -1);
  EXPECT_EQ(std::string(buf, 4), "xxxx");
  EXPECT_NE(dos::last_errno(), 0);  // a failure keeps its reason
}

TEST(DosFile, WriteSeekReadRoundTrip) {
  scratch_dir dir;
  std::string path = dir.file("f.bin");
  int16_t h = dos::open(path.c_str(), dos::read_write | dos::create | dos::exclusive);
  ASSERT_GE(h, 0);
  // The length is given because the text holds a NUL. The literal is split after \x1a because the
  // hex escape would otherwise take c and d as further digits.
  std::string bytes("ab\0\xff\x1a" "cd", 7);
  EXPECT_EQ(dos::write(h, bytes.data(), 7), 7);
  EXPECT_EQ(dos::seek(h, 2, SEEK_SET), 2);
  char buf[16] = {};
  // From offset 2 only 7 - 2 = 5 bytes are left, so a request for 16 comes back short and is no
  // error.
  EXPECT_EQ(dos::read(h, buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf, 5), bytes.substr(2));
  EXPECT_EQ(dos::read(h, buf, sizeof buf), 0);  // end of file
  // Seeking by 0 from the end returns the absolute position, which is the file's size.
  EXPECT_EQ(dos::seek(h, 0, SEEK_END), 7);
  EXPECT_EQ(dos::commit(h), 0);
  EXPECT_EQ(dos::close(h), 0);
  EXPECT_EQ(read_file(path), bytes);

  // Exclusive creation never touches a file that is there.
  EXPECT_EQ(dos::open(path.c_str(), dos::write_only | dos::create | dos::exclusive), -1);
  EXPECT_EQ(read_file(path), bytes);

  h = dos::open(path.c_str(), dos::write_only | dos::append);
  // No seek comes first: append mode alone puts the byte after the seven already there.
  EXPECT_EQ(dos::write(h, "!", 1), 1);
  dos::close(h);
  EXPECT_EQ(read_file(path), bytes + "!");

  h = dos::open(path.c_str(), dos::write_only | dos::truncate);
  dos::close(h);
  EXPECT_EQ(read_file(path), "");
}

TEST(DosFile, RenameReplacesAndRemoveDeletes) {
  scratch_dir dir;
  write_file(dir.file("a"), "new");
  write_file(dir.file("b"), "old");
  EXPECT_EQ(dos::rename(dir.file("a").c_str(), dir.file("b").c_str()), 0);
  EXPECT_EQ(read_file(dir.file("b")), "new");
  EXPECT_FALSE(testsupport::file_exists(dir.file("a")));
  EXPECT_EQ(dos::remove(dir.file("b").c_str()), 0);
  // The first call took the file away, so the second has nothing to delete and fails.
  EXPECT_EQ(dos::remove(dir.file("b").c_str()), -1);
}

// Mask bit 1 admits files without write permission and bit 2 names with a leading dot; without the
// bit such a file counts as not found. Plain files are found under either mask tried here. Not
// found is -1, which keeps it apart from an empty file's size of 0.
TEST(DosFile, FindFirstGivesTheSizeOfFilesTheMaskAdmits) {
  scratch_dir dir;
  write_file(dir.file("plain"), "12345");
  write_file(dir.file(".hidden"), "123");
  write_file(dir.file("locked"), "1234567");
  ASSERT_EQ(chmod(dir.file("locked").c_str(), 0444), 0);
  write_file(dir.file("empty"), "");
  struct {
    std::string name;
    uint8_t mask;
    int32_t size;
  } cases[] = {
      {"plain", 0, 5},   {"plain", 3, 5},   {".hidden", 0, -1}, {".hidden", 2, 3},
      {"locked", 0, -1}, {"locked", 1, 7},  {"locked", 3, 7},   {"empty", 3, 0},
      {"missing", 3, -1}, {"", 3, -1},  // the folder itself: directories are never found
  };
  for (auto& c : cases)
    EXPECT_EQ(dos::find_first_size(dir.file(c.name).c_str(), c.mask), c.size)
        << c.name << " mask " << int(c.mask);
}

// Parts go in order, empty ones too, through writev on the real computer and
// part by part through the double's writes, which stop at the budget.
TEST(DosFile, PartsAreWrittenInOrderAndStopAtTheBudget) {
  // A budget of -1 means no limit. The expected result is the byte count over all parts, or -1
  // when not one byte could be written.
  struct row {
    bool real;
    long long budget;
    int64_t wrote;
    std::string file;
  };
  // With a budget of 4, "ab" takes two bytes, the empty part none and "cde" the last two, so
  // "abcd" is written and the result is 4. With 0 the first part already fails.
  const row rows[] = {{true, -1, 6, "abcdef"}, {false, -1, 6, "abcdef"}, {false, 4, 4, "abcd"}, {false, 0, -1, ""}};
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.real) + " " + std::to_string(r.budget));
    if (r.real) pc::detail::set_host(nullptr);
    else pc::test::install();
    scratch_dir dir;
    std::string path = dir.file("f");
    int16_t h = dos::open(path.c_str(), dos::write_only | dos::create);
    ASSERT_GE(h, 0);
    // Set only after the open, so the limit counts nothing but the bytes of the parts.
    if (!r.real) pc::test::fail_writes_after(r.budget);
    char a[] = "ab", c[] = "cde", f[] = "f";
    iovec parts[] = {{a, 2}, {nullptr, 0}, {c, 3}, {f, 1}};
    EXPECT_EQ(dos::write_parts(h, parts, 4), r.wrote);
    // The reason is set for a partial write too, although that call returns a positive count.
    if (r.wrote < 6) {
      EXPECT_EQ(dos::last_errno(), ENOSPC);
    }
    // The limit belongs to the double and not to the handle, so it is lifted before the next row.
    if (!r.real) pc::test::fail_writes_after(-1);
    dos::close(h);
    EXPECT_EQ(read_file(path), r.file);
  }
}

TEST(DosFile, WritesFailOnceTheFaultBudgetIsSpent) {
  pc::test::install();
  scratch_dir dir;
  std::string path = dir.file("f");
  int16_t h = dos::open(path.c_str(), dos::write_only | dos::create);
  ASSERT_GE(h, 0);
  pc::test::fail_writes_after(6);
  EXPECT_EQ(dos::write(h, "abcd", 4), 4);
  // Four of the six bytes are spent, so only "ef" fits. The call reports 2, and the error comes
  // with the next write, which finds nothing left.
  EXPECT_EQ(dos::write(h, "efgh", 4), 2);  // stops at the limit
  EXPECT_EQ(dos::write(h, "ijkl", 4), -1);
  EXPECT_EQ(dos::last_errno(), ENOSPC);
  pc::test::fail_writes_after(-1);
  // With the limit lifted the same handle goes on at offset 6, right behind "abcdef".
  EXPECT_EQ(dos::write(h, "mn", 2), 2);
  dos::close(h);
  EXPECT_EQ(read_file(path), "abcdefmn");
}

TEST(DosMemory, AllocGivesZeroedBlocksUnlessMadeToFail) {
  pc::test::install();
  auto* p = static_cast<unsigned char*>(pc::dos_alloc(512));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 0);
  // The size is in paragraphs of 16 bytes: 512 * 16 = 8192, so this is the last byte of the block.
  EXPECT_EQ(p[8191], 0);
  pc::dos_free(p);
  pc::test::fail_alloc(true);
  EXPECT_EQ(pc::dos_alloc(512), nullptr);
}
