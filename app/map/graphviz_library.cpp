// Opening Graphviz's libraries by their sonames, the ones the headers we
// build against belong to, and taking what the picture calls from them.
#include "map/graphviz_library.h"

#include <dlfcn.h>

namespace {

constexpr const char* cgraph_soname = "libcgraph.so.6";
constexpr const char* gvc_soname = "libgvc.so.6";
constexpr const char* packages = "install the Debian packages libgvc6 and libcgraph6";

struct loaded {
  graphviz_calls calls{};
  std::string why;  // empty: every call was found
};

// dlerror's text, which names the file and the reason, or a plain one.
std::string open_error(const char* soname) {
  const char* text = dlerror();
  return text ? text : std::string(soname) + ": cannot be opened";
}

// `slot` set to `name` of `library`, or `why` set to say it lacks it.
template <class T>
bool take(void* library, const char* soname, const char* name, T& slot, std::string& why) {
  void* found = dlsym(library, name);
  if (!found) {
    why = std::string(soname) + " has no " + name;
    return false;
  }
  slot = reinterpret_cast<T>(found);
  return true;
}

// The libraries stay open for the rest of the process: the one Graphviz
// context lives that long, and its plugins with it.
loaded load() {
  loaded l;
  graphviz_calls& c = l.calls;
  std::string why;
  // libcgraph first: libgvc needs it, and a libcgraph that cannot be
  // opened is then named as itself.
  void* cgraph = dlopen(cgraph_soname, RTLD_NOW | RTLD_LOCAL);
  void* gvc = cgraph ? dlopen(gvc_soname, RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (!cgraph || !gvc) {
    why = open_error(cgraph ? gvc_soname : cgraph_soname);
  } else {
    const char* cg = cgraph_soname;
    const char* gv = gvc_soname;
    bool all = take(cgraph, cg, "agopen", c.open_graph, why) && take(cgraph, cg, "agclose", c.close_graph, why) &&
               take(cgraph, cg, "agnode", c.node, why) && take(cgraph, cg, "agedge", c.edge, why) &&
               take(cgraph, cg, "agattr", c.default_attribute, why) &&
               take(cgraph, cg, "agsafeset", c.set_attribute, why) &&
               take(cgraph, cg, "agseterr", c.error_level, why) &&
               take(cgraph, cg, "agseterrf", c.error_handler, why) &&
               take(cgraph, cg, "agstrdup_html", c.html_text, why) && take(cgraph, cg, "agstrfree", c.free_text, why) &&
               take(cgraph, cg, "Agdirected", c.directed, why) && take(gvc, gv, "gvContext", c.new_context, why) &&
               take(gvc, gv, "gvLayout", c.layout, why) && take(gvc, gv, "gvFreeLayout", c.free_layout, why) &&
               take(gvc, gv, "gvRenderData", c.render, why) && take(gvc, gv, "gvFreeRenderData", c.free_render, why);
    if (all) return l;
  }
  l.why = "cannot draw the map without Graphviz's library: " + why + "; " + packages;
  return l;
}

}  // namespace

const graphviz_calls* graphviz_library(std::string& why) {
  static const loaded library = load();
  if (!library.why.empty()) {
    why = library.why;
    return nullptr;
  }
  return &library.calls;
}
