// Builds the 4000-byte screen template from its readable source: the 25 rows
// as UTF-8 text, a map of colour letters, and the palette naming each letter.
//
//   mktemplate screen.txt colours.txt palette.txt talvore.dta
//
// Any character without a code page 437 byte, a row of the wrong width, a
// wrong row count or an unknown colour letter fails the build.
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pc.h"

namespace {

struct failure {
  std::string message;
};

// The file's lines, without their line ends (LF or CR LF).
std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw failure{path + ": cannot be read"};
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Decodes UTF-8; a malformed sequence fails.
std::u32string decode_utf8(const std::string& text, const std::string& where) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) >= text.size())
      throw failure{where + ": malformed UTF-8"};
    char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      if ((next & 0xC0) != 0x80) throw failure{where + ": malformed UTF-8"};
      cp = (cp << 6) | (next & 0x3F);
    }
    out.push_back(cp);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

// Code point to code page 437 byte; byte 0 is left out so a blank is 0x20.
std::map<char32_t, uint8_t> cp437_bytes() {
  std::map<char32_t, uint8_t> bytes;
  for (int b = 1; b < 256; ++b) bytes.emplace(pc::cp437_to_unicode(static_cast<uint8_t>(b)), static_cast<uint8_t>(b));
  return bytes;
}

// Letter to attribute, from lines "letter hex-attribute description";
// blank lines and lines starting with '#' are comments.
std::map<char, uint8_t> read_palette(const std::string& path) {
  std::map<char, uint8_t> palette;
  int number = 0;
  for (const std::string& line : read_lines(path)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string letter, hex;
    fields >> letter >> hex;
    std::string where = path + ":" + std::to_string(number);
    if (letter.size() != 1 || hex.size() != 2 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      throw failure{where + ": expected a letter and a two-digit hex attribute"};
    if (!palette.emplace(letter[0], static_cast<uint8_t>(std::stoi(hex, nullptr, 16))).second)
      throw failure{where + ": letter '" + letter + "' given twice"};
  }
  return palette;
}

// The page image: character byte, then attribute byte, per cell.
std::string build_page(const std::string& screen_path, const std::string& colours_path,
                       const std::string& palette_path) {
  std::vector<std::string> screen = read_lines(screen_path);
  std::vector<std::string> colours = read_lines(colours_path);
  std::map<char, uint8_t> palette = read_palette(palette_path);
  std::map<char32_t, uint8_t> bytes = cp437_bytes();
  if (screen.size() != pc::screen_rows)
    throw failure{screen_path + ": " + std::to_string(screen.size()) + " rows, expected 25"};
  if (colours.size() != pc::screen_rows)
    throw failure{colours_path + ": " + std::to_string(colours.size()) + " rows, expected 25"};

  std::string page;
  for (int row = 0; row < pc::screen_rows; ++row) {
    std::string where = ":" + std::to_string(row + 1);
    std::u32string text = decode_utf8(screen[static_cast<size_t>(row)], screen_path + where);
    const std::string& map = colours[static_cast<size_t>(row)];
    if (text.size() != pc::screen_cols)
      throw failure{screen_path + where + ": " + std::to_string(text.size()) + " columns, expected 80"};
    if (map.size() != pc::screen_cols)
      throw failure{colours_path + where + ": " + std::to_string(map.size()) + " columns, expected 80"};
    for (int col = 0; col < pc::screen_cols; ++col) {
      auto glyph = bytes.find(text[static_cast<size_t>(col)]);
      if (glyph == bytes.end())
        throw failure{screen_path + where + ": column " + std::to_string(col) + " has no code page 437 character"};
      auto attr = palette.find(map[static_cast<size_t>(col)]);
      if (attr == palette.end())
        throw failure{colours_path + where + ": column " + std::to_string(col) + ": colour letter '" +
                      map[static_cast<size_t>(col)] + "' is not in the palette"};
      page.push_back(static_cast<char>(glyph->second));
      page.push_back(static_cast<char>(attr->second));
    }
  }
  if (page.size() != pc::page_bytes) throw failure{"page is " + std::to_string(page.size()) + " bytes, expected 4000"};
  return page;
}

// Writes beside the target first, so a failed run leaves no half template.
void write_page(const std::string& path, const std::string& page) {
  std::string temp = path + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(page.data(), static_cast<std::streamsize>(page.size()));
    if (!out.flush()) throw failure{temp + ": cannot be written"};
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    throw failure{path + ": cannot be replaced"};
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: mktemplate screen.txt colours.txt palette.txt out.dta\n");
    return 2;
  }
  try {
    write_page(argv[4], build_page(argv[1], argv[2], argv[3]));
  } catch (const failure& f) {
    std::fprintf(stderr, "mktemplate: %s\n", f.message.c_str());
    return 1;
  }
  return 0;
}
