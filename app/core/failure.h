// What went wrong in one step, as one value from the store to the command
// line: what failed, the errno value that says why (if one does), the file
// it concerns. A default value is success.
#pragma once

#include <string>
#include <utility>

class [[nodiscard]] failure {
 public:
  // Success.
  failure() = default;

  // `what` failed with errno value `err`: "what: <the errno text>".
  static failure from_errno(std::string what, int err, std::string file = "") {
    return failure(std::move(what), err, "", std::move(file));
  }
  // `what` failed for a reason in words: "what: why".
  static failure because(std::string what, std::string why, std::string file = "") {
    return failure(std::move(what), 0, std::move(why), std::move(file));
  }
  // A failure whose message is `text` alone; an empty text is success, as
  // where a step gives its reason in words or nothing.
  static failure said(std::string text) { return failure(std::move(text), 0, "", ""); }
  // A step's errno value with its file, for the caller to name: a store's
  // low step knows the file, not what it was for.
  static failure of_file(int err, std::string file) { return failure("", err, "", std::move(file)); }

  // True for a failure.
  explicit operator bool() const { return err_ != 0 || !what_.empty() || !why_.empty(); }
  bool ok() const { return !*this; }

  const std::string& what() const { return what_; }
  int err() const { return err_; }
  const std::string& why() const { return why_; }
  const std::string& file() const { return file_; }

  // The same failure told as `what`, its errno value and file kept; success
  // stays success.
  failure named(std::string what) const { return *this ? failure(std::move(what), err_, why_, file_) : failure(); }
  // The same with a reason in words, which the message gives before the errno's.
  failure with_why(std::string why) const { return failure(what_, err_, std::move(why), file_); }

  // The line that tells it, without "talvore: ": "what", "what: why" or
  // "what: <the errno text>". A reason in words goes before the errno's.
  std::string message() const;

 private:
  failure(std::string what, int err, std::string why, std::string file)
      : what_(std::move(what)), why_(std::move(why)), file_(std::move(file)), err_(err) {}

  std::string what_;
  std::string why_;
  std::string file_;
  int err_ = 0;
};

// The text of an errno value, as messages show it.
std::string reason(int err);
