// The map picture. Nodes are sectors labelled with their numbers; ports are
// filled in a colour of their class, with classes 0 and 9 in strong colours
// and a double ring; sectors with planets are boxes; sectors the database
// does not hold are dashed. A warp known both ways is a plain line, a one-way
// warp an arrow. Every element carries an SVG class saying what it marks.
#include "map/map_svg.h"

#include <graphviz/gvc.h>

#include <algorithm>

namespace {

// Fill colours for port classes 1 to 8; 0 and 9 stand out.
constexpr const char* class_fill[10] = {
    "tomato", "lightblue", "lightcyan", "palegreen", "honeydew",
    "lavender", "mistyrose", "wheat", "lightgrey", "gold",
};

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

void set(void* object, const char* name, const std::string& value) {
  agsafeset(object, const_cast<char*>(name), const_cast<char*>(value.c_str()), const_cast<char*>(""));
}

std::string tooltip(const sector& rec) {
  std::string text = "Sector " + std::to_string(rec.sector);
  if (rec.region[0]) text += ", " + shown_text(rec.region);
  if (has_port(rec))
    text += "; port " + shown_text(rec.port_name) + ", class " + std::to_string(rec.class_);
  if (rec.planet[0]) text += "; planets " + shown_text(rec.planet);
  return graphviz_text(text);
}

void mark_node(Agnode_t* node, int number, const sector* rec) {
  std::string label = std::to_string(number);
  std::string classes = "sector";
  if (!rec) {
    classes += " unexplored";
    set(node, "style", "dashed");
    set(node, "color", "grey45");
    set(node, "fontcolor", "grey45");
    set(node, "tooltip", "Sector " + label + ", not explored");
  } else {
    std::string style;
    if (rec->planet[0]) {
      classes += " planet";
      set(node, "shape", "box");
      style = "rounded";
    }
    if (has_port(*rec)) {
      int port_class = rec->class_;
      classes += " port class-" + std::to_string(port_class);
      label += "\\nclass " + std::to_string(port_class);
      style += style.empty() ? "filled" : ",filled";
      set(node, "fillcolor", port_class >= 0 && port_class <= 9 ? class_fill[port_class] : "white");
      if (port_class == 0 || port_class == 9) {
        classes += " special";
        set(node, "peripheries", "2");
        set(node, "penwidth", "2.5");
      }
    }
    if (!style.empty()) set(node, "style", style);
    set(node, "tooltip", tooltip(*rec));
  }
  set(node, "label", label);
  set(node, "class", classes);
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

// Owns the Graphviz context and graph, freed however the drawing ends.
struct drawing {
  GVC_t* context = gvContext();
  Agraph_t* graph = nullptr;
  bool laid_out = false;
  ~drawing() {
    if (laid_out) gvFreeLayout(context, graph);
    if (graph) agclose(graph);
    if (context) gvFreeContext(context);
  }
};

}  // namespace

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

std::string map_svg(const known_map& map, const std::vector<int>& drawn, std::string& why) {
  drawing d;
  if (!d.context) {
    why = "Graphviz could not start";
    return "";
  }
  // Graphviz's messages are kept for our own one line; warnings are dropped.
  agseterr(AGERR);
  agseterrf(keep_graphviz_error);
  graphviz_error.clear();
  char name[] = "map";
  d.graph = agopen(name, Agdirected, nullptr);
  set(d.graph, "overlap", "false");
  set(d.graph, "outputorder", "edgesfirst");
  set(d.graph, "fontname", "sans-serif");
  agattr(d.graph, AGNODE, const_cast<char*>("fontname"), const_cast<char*>("sans-serif"));

  std::vector<Agnode_t*> node_of(highest_sector + 1, nullptr);
  for (int n : drawn) {
    std::string id = std::to_string(n);
    Agnode_t* node = agnode(d.graph, const_cast<char*>(id.c_str()), 1);
    node_of[static_cast<size_t>(n)] = node;
    mark_node(node, n, find_record(map, n));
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
      Agedge_t* edge = agedge(d.graph, node_of[static_cast<size_t>(a)], node_of[static_cast<size_t>(b)], nullptr, 1);
      set(edge, "class", back ? "warp two-way" : "warp one-way");
      if (back) set(edge, "dir", "none");
      if (!find_record(map, b)) set(edge, "style", "dashed");
    }
  }

  // neato places a small map like a chart; sfdp keeps a large one quick.
  const char* engine = drawn.size() <= 400 ? "neato" : "sfdp";
  if (gvLayout(d.context, d.graph, engine) != 0) {
    why = "Graphviz could not lay out the map" + graphviz_error;
    return "";
  }
  d.laid_out = true;
  char* data = nullptr;
  unsigned length = 0;
  if (gvRenderData(d.context, d.graph, "svg", &data, &length) != 0 || !data) {
    why = "Graphviz could not draw the map" + graphviz_error;
    return "";
  }
  std::string svg(data, length);
  gvFreeRenderData(data);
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
