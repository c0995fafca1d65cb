// The map picture. Nodes are sectors labelled with their numbers; ports are
// filled in a colour of their class, with classes 0 and 9 in strong colours
// and a double ring; sectors with planets are boxes; sectors the database
// does not hold are dashed. A warp known both ways is a plain line, a one-way
// warp an arrow. In SVG every element carries a class saying what it marks.
// A legend below the map, part of the graph, says the same to the eye in
// every format, and the centre of a neighbourhood is ringed in blue.
#include "map/map_svg.h"

#include "core/text.h"
#include "map/graphviz_library.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Fill colours for port classes 1 to 8; 0 and 9 stand out.
constexpr const char* class_fill[10] = {
    "tomato", "lightblue", "lightcyan", "palegreen", "honeydew",
    "lavender", "mistyrose", "wheat", "lightgrey", "gold",
};

constexpr const char* centre_colour = "blue";
// What says a picture is one of ours: in a comment after an SVG's XML
// declaration, a PNG's text chunk, a PDF's information.
constexpr const char* mark_words = "TALVORE map";
const std::string svg_mark = std::string("<!-- ") + mark_words + " -->";

// A tooltip passes twice through Graphviz's backslash escapes, and anything
// that looks like an entity goes through to the SVG as it is; so each
// backslash is given as four and each ampersand as an entity.
std::string graphviz_text(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\\\\\";
    else if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

void set(const graphviz_calls& gv, void* object, const char* name, const std::string& value) {
  gv.set_attribute(object, const_cast<char*>(name), const_cast<char*>(value.c_str()), const_cast<char*>(""));
}

std::string tooltip(const sector& rec) {
  std::string text = "Sector " + std::to_string(rec.sector);
  if (rec.region[0]) text += ", " + shown_text(rec.region);
  if (has_port(rec))
    text += "; port " + shown_text(rec.port_name) + ", class " + std::to_string(rec.class_);
  if (rec.planet[0]) text += "; planets " + shown_text(rec.planet);
  return graphviz_text(text);
}

void mark_node(const graphviz_calls& gv, Agnode_t* node, int number, const sector* rec, bool centre) {
  std::string label = std::to_string(number);
  std::string classes = "sector";
  if (!rec) {
    classes += " unexplored";
    set(gv, node, "style", "dashed");
    set(gv, node, "color", "grey45");
    set(gv, node, "fontcolor", "grey45");
    set(gv, node, "tooltip", "Sector " + label + ", not explored");
  } else {
    std::string style;
    if (rec->planet[0]) {
      classes += " planet";
      set(gv, node, "shape", "box");
      style = "rounded";
    }
    if (has_port(*rec)) {
      int port_class = rec->class_;
      classes += " port class-" + std::to_string(port_class);
      label += "\\nclass " + std::to_string(port_class);
      style += style.empty() ? "filled" : ",filled";
      set(gv, node, "fillcolor", port_class >= 0 && port_class <= 9 ? class_fill[port_class] : "white");
      if (port_class == 0 || port_class == 9) {
        classes += " special";
        set(gv, node, "peripheries", "2");
        set(gv, node, "penwidth", "2.5");
      }
    }
    if (!style.empty()) set(gv, node, "style", style);
    set(gv, node, "tooltip", tooltip(*rec));
  }
  if (centre) {
    classes += " centre";
    set(gv, node, "color", centre_colour);
    set(gv, node, "penwidth", "3");
  }
  set(gv, node, "label", label);
  set(gv, node, "class", classes);
}

// The first line of Graphviz's latest error, as ": text".
std::string graphviz_error;

int keep_graphviz_error(char* message) {
  std::string text = message ? message : "";
  if (size_t nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
  if (!text.empty()) graphviz_error = ": " + text;
  return 0;
}

bool knows_warp(const sector* rec, int to) {
  if (!rec) return false;
  for (int w : warps_of(*rec))
    if (w == to) return true;
  return false;
}

// One Graphviz context serves every picture of the process: a context freed
// and made again leaves the text plugin's font cache pointing at freed
// memory (Graphviz 2.43, found by the fuzz target's second picture).
GVC_t* graphviz_context(const graphviz_calls& gv) {
  static GVC_t* context = gv.new_context();
  return context;
}

// Owns the graph and its layout, freed however the drawing ends.
struct drawing {
  const graphviz_calls& gv;
  GVC_t* context = graphviz_context(gv);
  Agraph_t* graph = nullptr;
  bool laid_out = false;
  explicit drawing(const graphviz_calls& calls) : gv(calls) {}
  ~drawing() {
    if (laid_out) gv.free_layout(context, graph);
    if (graph) gv.close_graph(graph);
  }
};

std::string html_cell(const std::string& sample, const char* words) {
  return "<TR><TD ALIGN=\"CENTER\">" + sample + "</TD><TD ALIGN=\"LEFT\">" + words + "</TD></TR>";
}

// A sample drawn in a table of its own, as wide as the map draws a node.
std::string frame(const char* attributes) {
  return std::string("<TABLE ") + attributes +
         " CELLBORDER=\"0\" CELLPADDING=\"0\" CELLSPACING=\"0\"><TR><TD WIDTH=\"28\" HEIGHT=\"14\" FIXEDSIZE=\"TRUE\"> </TD></TR></TABLE>";
}

// The legend as Graphviz's own HTML-like label of the graph, so that every
// format draws it below the map: the ports' colours with their classes,
// then a row per kind of mark, the centre's only where there is a centre.
std::string legend(int centre) {
  std::string classes;
  for (int c = 0; c <= 9; ++c) {
    std::string digit = "<FONT POINT-SIZE=\"9\">" + std::to_string(c) + "</FONT>";
    std::string fill = std::string("BGCOLOR=\"") + class_fill[c] + "\"";
    if (c == 0 || c == 9)
      classes += "<TD BORDER=\"1\" CELLPADDING=\"1\"><TABLE BORDER=\"0\" CELLBORDER=\"2\" CELLPADDING=\"0\" "
                 "CELLSPACING=\"0\"><TR><TD " + fill + " WIDTH=\"14\" HEIGHT=\"14\" FIXEDSIZE=\"TRUE\">" + digit +
                 "</TD></TR></TABLE></TD>";
    else
      classes += "<TD BORDER=\"1\" " + fill + " WIDTH=\"20\" HEIGHT=\"20\" FIXEDSIZE=\"TRUE\">" + digit + "</TD>";
  }
  std::string out = "<TABLE BORDER=\"0\" CELLBORDER=\"0\" CELLSPACING=\"2\" CELLPADDING=\"1\">";
  out += "<TR><TD COLSPAN=\"2\" ALIGN=\"LEFT\"><TABLE BORDER=\"0\" CELLBORDER=\"0\" CELLSPACING=\"3\" "
         "CELLPADDING=\"0\"><TR>" + classes + "<TD>port classes</TD></TR></TABLE></TD></TR>";
  out += html_cell("", "classes 0 and 9 have a double ring");
  out += html_cell(frame("BORDER=\"1\" STYLE=\"rounded\""), "a sector with planets");
  out += html_cell(frame("BORDER=\"1\" STYLE=\"rounded,dashed\" COLOR=\"grey45\""), "a sector not explored");
  out += html_cell("&#x2500;&#x2500;&#x2500;&#x2500;", "a warp known both ways");
  out += html_cell("&#x2500;&#x2500;&#x2500;&#x25B6;", "a warp known one way");
  out += html_cell("- - - -", "a warp into a sector not explored");
  if (centre)
    out += html_cell(frame((std::string("BORDER=\"3\" STYLE=\"rounded\" COLOR=\"") + centre_colour + "\"").c_str()),
                     "the centre of the part drawn");
  return out + "</TABLE>";
}

// The PNG chunk that says the picture is one of ours, after the header's.
constexpr char png_signature[] = "\x89PNG\r\n\x1a\n";
constexpr size_t png_header_end = 8 + 25;  // the signature, then IHDR: length, type, 13 bytes, CRC
const std::string png_mark = std::string("tEXtSoftware\0", 13) + mark_words;

uint32_t crc32_of(const std::string& bytes) {
  uint32_t crc = 0xffffffffu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string big_endian(uint32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
  return out;
}

bool mark_png(std::string& png) {
  if (png.size() < png_header_end || png.compare(0, 8, png_signature) != 0 || png.compare(12, 4, "IHDR") != 0)
    return false;
  std::string chunk = big_endian(static_cast<uint32_t>(png_mark.size() - 4)) + png_mark + big_endian(crc32_of(png_mark));
  png.insert(png_header_end, chunk);
  return true;
}

// A PDF is marked by an update appended to it, as a PDF may be: an
// information dictionary of ours, its entry in a cross-reference section,
// and a trailer that names the file's own before it.
const std::string pdf_mark = std::string("/Creator (") + mark_words + ")";

bool mark_pdf(std::string& pdf) {
  size_t trailer = pdf.rfind("trailer"), start = pdf.rfind("startxref");
  if (pdf.compare(0, 5, "%PDF-") != 0 || trailer == std::string::npos || start == std::string::npos || start < trailer)
    return false;
  long size = 0, root = 0, generation = 0, previous = 0;
  size_t at_size = pdf.find("/Size", trailer), at_root = pdf.find("/Root", trailer);
  if (at_size == std::string::npos || at_root == std::string::npos ||
      std::sscanf(pdf.c_str() + at_size, "/Size %ld", &size) != 1 ||
      std::sscanf(pdf.c_str() + at_root, "/Root %ld %ld R", &root, &generation) != 2 ||
      std::sscanf(pdf.c_str() + start, "startxref %ld", &previous) != 1 || size < 1)
    return false;
  if (pdf.back() != '\n') pdf += '\n';
  size_t object = pdf.size();
  pdf += std::to_string(size) + " 0 obj\n<< " + pdf_mark + " >>\nendobj\n";
  size_t xref = pdf.size();
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", object);
  pdf += "xref\n" + std::to_string(size) + " 1\n" + entry;
  pdf += "trailer\n<< /Size " + std::to_string(size + 1) + " /Root " + std::to_string(root) + " " +
         std::to_string(generation) + " R /Info " + std::to_string(size) + " 0 R /Prev " + std::to_string(previous) +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return true;
}

// Our mark after the XML declaration.
bool mark_svg(std::string& svg) {
  size_t first_line = svg.find('\n');
  if (first_line == std::string::npos || svg.find("<svg") == std::string::npos) return false;
  svg.insert(first_line + 1, svg_mark + "\n");
  return true;
}

}  // namespace

bool is_map_svg(const std::string& head) { return head.find("\n" + svg_mark + "\n") != std::string::npos; }

bool is_map_picture(const std::string& head, const std::string& tail) {
  if (head.compare(0, 8, png_signature) == 0) return head.find(png_mark) != std::string::npos;
  if (head.compare(0, 5, "%PDF-") == 0) return tail.find(pdf_mark) != std::string::npos;
  return is_map_svg(head);
}

bool picture_format_of(const std::string& name, picture_format& format) {
  if (name == "-") {
    format = picture_format::svg;
    return true;
  }
  std::string end = name.size() > 4 ? ascii_lower(name.substr(name.size() - 4)) : "";
  for (picture_format f : {picture_format::svg, picture_format::png, picture_format::pdf}) {
    if (end == std::string(".") + picture_format_name(f)) {
      format = f;
      return true;
    }
  }
  return false;
}

const char* picture_format_name(picture_format format) {
  switch (format) {
    case picture_format::svg: return "svg";
    case picture_format::png: return "png";
    case picture_format::pdf: return "pdf";
  }
  return "svg";
}

std::vector<int> drawn_sectors(const known_map& map, const map_request& request) {
  std::vector<int> out;
  if (request.around > 0) {
    course_tree tree = courses_from(map, request.around);
    for (int n = 1; n <= highest_sector; ++n)
      if (tree.hops[static_cast<size_t>(n)] >= 0 && tree.hops[static_cast<size_t>(n)] <= request.hops)
        out.push_back(n);
    return out;
  }
  std::vector<bool> seen(highest_sector + 1, false);
  for (const sector& rec : map.records) {
    if (find_record(map, rec.sector) != &rec) continue;
    seen[static_cast<size_t>(rec.sector)] = true;
    for (int w : warps_of(rec)) seen[static_cast<size_t>(w)] = true;
  }
  for (int n = 1; n <= highest_sector; ++n)
    if (seen[static_cast<size_t>(n)]) out.push_back(n);
  return out;
}

drawn_picture map_picture(const known_map& map, const std::vector<int>& drawn, int centre, picture_format format) {
  std::string missing;
  const graphviz_calls* library = graphviz_library(missing);
  if (!library) {
    return {"", failure::said(missing)};
  }
  const graphviz_calls& gv = *library;
  drawing d(gv);
  if (!d.context) {
    return {"", failure::said("Graphviz could not start")};
  }
  // Graphviz's messages are kept for our own one line; warnings are dropped.
  gv.error_level(AGERR);
  gv.error_handler(keep_graphviz_error);
  graphviz_error.clear();
  char name[] = "map";
  d.graph = gv.open_graph(name, *gv.directed, nullptr);
  set(gv, d.graph, "overlap", "false");
  set(gv, d.graph, "outputorder", "edgesfirst");
  set(gv, d.graph, "fontname", "sans-serif");
  set(gv, d.graph, "fontsize", "12");
  set(gv, d.graph, "labelloc", "b");
  set(gv, d.graph, "labeljust", "l");
  std::string key = legend(centre);
  char* html = gv.html_text(d.graph, key.data());
  gv.set_attribute(d.graph, const_cast<char*>("label"), html, const_cast<char*>(""));
  gv.free_text(d.graph, html);
  gv.default_attribute(d.graph, AGNODE, const_cast<char*>("fontname"), const_cast<char*>("sans-serif"));

  std::vector<Agnode_t*> node_of(highest_sector + 1, nullptr);
  for (int n : drawn) {
    std::string id = std::to_string(n);
    Agnode_t* node = gv.node(d.graph, const_cast<char*>(id.c_str()), 1);
    node_of[static_cast<size_t>(n)] = node;
    mark_node(gv, node, n, find_record(map, n), n == centre);
  }
  for (int a : drawn) {
    const sector* rec = find_record(map, a);
    if (!rec) continue;
    std::vector<int> warps = warps_of(*rec);
    for (size_t i = 0; i < warps.size(); ++i) {
      int b = warps[i];
      // Each pair once: a repeated warp, a warp to itself and the second
      // direction of a two-way warp add no line.
      if (b == a || !node_of[static_cast<size_t>(b)] ||
          std::find(warps.begin(), warps.begin() + static_cast<long>(i), b) != warps.begin() + static_cast<long>(i))
        continue;
      bool back = knows_warp(find_record(map, b), a);
      if (back && b < a) continue;
      Agedge_t* edge = gv.edge(d.graph, node_of[static_cast<size_t>(a)], node_of[static_cast<size_t>(b)], nullptr, 1);
      set(gv, edge, "class", back ? "warp two-way" : "warp one-way");
      if (back) set(gv, edge, "dir", "none");
      if (!find_record(map, b)) set(gv, edge, "style", "dashed");
    }
  }

  // neato places a small map like a chart; sfdp keeps a large one quick.
  const char* engine = drawn.size() <= 400 ? "neato" : "sfdp";
  if (gv.layout(d.context, d.graph, engine) != 0) {
    return {"", failure::said("Graphviz could not lay out the map" + graphviz_error)};
  }
  d.laid_out = true;
  char* data = nullptr;
  unsigned length = 0;
  const char* format_name = picture_format_name(format);
  if (gv.render(d.context, d.graph, format_name, &data, &length) != 0 || !data) {
    std::string shown = format_name;
    for (char& c : shown) c = static_cast<char>(c - 'a' + 'A');
    return {"", failure::said("Graphviz could not draw the map as " + shown + graphviz_error)};
  }
  std::string picture(data, length);
  gv.free_render(data);
  bool marked = format == picture_format::svg   ? mark_svg(picture)
                : format == picture_format::png ? mark_png(picture)
                                                : mark_pdf(picture);
  if (!marked) {
    return {"", failure::said("Graphviz drew the map in a form not known here")};
  }
  return {std::move(picture), {}};
}

drawn_picture map_svg(const known_map& map, const std::vector<int>& drawn, int centre) {
  return map_picture(map, drawn, centre, picture_format::svg);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALVORE_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(TALVORE_LEAK_CHECKED)
// Graphviz and the font libraries it loads keep caches they never free; the
// leak checker is told so, and still checks everything of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgvc.so\nleak:libcgraph.so\nleak:libgvplugin_\nleak:libfontconfig.so\nleak:libpango\n"
         "leak:libcairo.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libexpat.so\n";
}
// Without this the checker lists the suppressions it used on standard
// error at exit, after the query's own answer.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
