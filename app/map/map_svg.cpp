// The map picture. Nodes are sectors labelled with their numbers; ports are
// filled in a colour of their class, with classes 0 and 9 in strong colours
// and a double ring; sectors with planets are boxes; sectors the database
// does not hold are dashed. A warp known both ways is a plain line, a one-way
// warp an arrow. Every element carries an SVG class saying what it marks. A
// legend below the map says the same to the eye, and the centre of a
// neighbourhood is ringed in blue.
#include "map/map_svg.h"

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
// The line after the XML declaration that says the picture is one of ours.
constexpr const char* svg_mark = "<!-- TALVORE map -->";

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

// The number in `svg` after `name="` up to its unit, or -1.
double attribute_number(const std::string& svg, size_t from, const char* name) {
  size_t at = svg.find(std::string(name) + "=\"", from);
  if (at == std::string::npos) return -1;
  return std::strtod(svg.c_str() + at + std::strlen(name) + 2, nullptr);
}

std::string number_text(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

// One row of the legend: a sample drawn as the map draws it, around the
// row's middle `y`, and its words.
struct legend_row {
  std::string (*sample)(double y);
  const char* words;
};

std::string sample_line(double y, const char* extra) {
  return "<line x1=\"10\" y1=\"" + number_text(y) + "\" x2=\"40\" y2=\"" + number_text(y) +
         "\" stroke=\"black\"" + extra + "/>";
}

std::string sample_ellipse(double y, const char* stroke) {
  return "<ellipse cx=\"25\" cy=\"" + number_text(y) + "\" rx=\"15\" ry=\"8\" fill=\"none\" " + stroke + "/>";
}

const legend_row legend_rows[] = {
    {[](double y) {
       return "<rect x=\"10\" y=\"" + number_text(y - 7) +
              "\" width=\"30\" height=\"14\" rx=\"4\" fill=\"none\" stroke=\"black\"/>";
     },
     "a sector with planets"},
    {[](double y) { return sample_ellipse(y, "stroke=\"#737373\" stroke-dasharray=\"5,2\""); },
     "a sector not explored"},
    {[](double y) { return sample_line(y, ""); }, "a warp known both ways"},
    {[](double y) {
       return sample_line(y, "") + "<polygon points=\"40," + number_text(y) + " 32," + number_text(y - 4) + " 32," +
              number_text(y + 4) + "\" fill=\"black\"/>";
     },
     "a warp known one way"},
    {[](double y) { return sample_line(y, " stroke-dasharray=\"5,2\""); }, "a warp into a sector not explored"},
};

constexpr double legend_row_height = 20;
constexpr double legend_width = 330;

// The ports' colours with their classes, then a row per kind of mark; the
// centre's row only where there is a centre.
std::string legend(int centre, double top, double& height) {
  std::string out = "<g id=\"legend\" class=\"legend\" font-family=\"sans-serif\" font-size=\"12\">\n";
  double y = top + 16;
  for (int c = 0; c <= 9; ++c) {
    std::string x = number_text(16 + 22 * c);
    bool special = c == 0 || c == 9;
    out += "<circle cx=\"" + x + "\" cy=\"" + number_text(y) + "\" r=\"8\" fill=\"" + class_fill[c] +
           "\" stroke=\"black\"" + (special ? " stroke-width=\"2.5\"" : "") + "/>";
    if (special) out += "<circle cx=\"" + x + "\" cy=\"" + number_text(y) + "\" r=\"11\" fill=\"none\" stroke=\"black\"/>";
    out += "<text text-anchor=\"middle\" x=\"" + x + "\" y=\"" + number_text(y + 3) + "\" font-size=\"9\">" +
           std::to_string(c) + "</text>";
  }
  out += "<text x=\"236\" y=\"" + number_text(y + 4) + "\">port classes</text>\n";
  y += 24;
  auto row = [&](const std::string& sample, const char* words) {
    out += sample + "<text x=\"50\" y=\"" + number_text(y + 4) + "\">" + words + "</text>\n";
    y += legend_row_height;
  };
  row("", "classes 0 and 9 have a double ring");
  for (const legend_row& r : legend_rows) row(r.sample(y), r.words);
  if (centre) {
    std::string stroke = std::string("stroke=\"") + centre_colour + "\" stroke-width=\"3\"";
    row(sample_ellipse(y, stroke.c_str()), "the centre of the part drawn");
  }
  height = y - top;
  return out + "</g>\n";
}

// Adds the legend below the map, widening and lengthening the picture for
// it, and our mark after the XML declaration.
bool add_legend(std::string& svg, int centre) {
  size_t root = svg.find("<svg ");
  size_t end = svg.rfind("</svg>");
  if (root == std::string::npos || end == std::string::npos) return false;
  double width = attribute_number(svg, root, "width"), height = attribute_number(svg, root, "height");
  size_t box = svg.find("viewBox=\"", root);
  if (width < 0 || height < 0 || box == std::string::npos) return false;
  double vx, vy, vw, vh;
  if (std::sscanf(svg.c_str() + box + 9, "%lf %lf %lf %lf", &vx, &vy, &vw, &vh) != 4) return false;
  double legend_height = 0;
  std::string rows = legend(centre, vh, legend_height);
  double new_w = std::max(vw, legend_width), new_h = vh + legend_height;
  svg.insert(end, "<rect x=\"0\" y=\"" + number_text(vh) + "\" width=\"" + number_text(new_w) + "\" height=\"" +
                      number_text(legend_height) + "\" fill=\"white\"/>\n" + rows);
  size_t box_end = svg.find('"', box + 9);
  svg.replace(box + 9, box_end - box - 9,
              number_text(vx) + " " + number_text(vy) + " " + number_text(new_w) + " " + number_text(new_h));
  auto set_size = [&](const char* name, double v) {
    size_t at = svg.find(std::string(name) + "=\"", root);
    size_t stop = svg.find('"', at + std::strlen(name) + 2);
    svg.replace(at, stop - at + 1, std::string(name) + "=\"" + std::to_string(std::lround(v)) + "pt\"");
  };
  // The picture keeps Graphviz's scale from its points to its units.
  set_size("width", width * new_w / (vw > 0 ? vw : 1));
  set_size("height", height * new_h / (vh > 0 ? vh : 1));
  size_t first_line = svg.find('\n');
  if (first_line == std::string::npos) return false;
  svg.insert(first_line + 1, std::string(svg_mark) + "\n");
  return true;
}

}  // namespace

bool is_map_svg(const std::string& head) {
  return head.find(std::string("\n") + svg_mark + "\n") != std::string::npos;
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

std::string map_svg(const known_map& map, const std::vector<int>& drawn, int centre, failure& why) {
  std::string missing;
  const graphviz_calls* library = graphviz_library(missing);
  if (!library) {
    why = failure::said(missing);
    return "";
  }
  const graphviz_calls& gv = *library;
  drawing d(gv);
  if (!d.context) {
    why = failure::said("Graphviz could not start");
    return "";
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
    why = failure::said("Graphviz could not lay out the map" + graphviz_error);
    return "";
  }
  d.laid_out = true;
  char* data = nullptr;
  unsigned length = 0;
  if (gv.render(d.context, d.graph, "svg", &data, &length) != 0 || !data) {
    why = failure::said("Graphviz could not draw the map" + graphviz_error);
    return "";
  }
  std::string svg(data, length);
  gv.free_render(data);
  if (!add_legend(svg, centre)) {
    why = failure::said("Graphviz drew the map in a form not known here");
    return "";
  }
  return svg;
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
