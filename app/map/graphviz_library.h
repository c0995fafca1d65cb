// Graphviz's libraries opened when the first picture is drawn, not at start:
// every other run and query would map them (and their own libraries) for
// nothing. The headers give the types; the calls go through this table only.
#pragma once

#include <graphviz/gvc.h>

#include <string>

// The parts of libcgraph and libgvc the picture uses. Named apart from the
// headers' declarations, which are never called: a call to one would bring
// the link back.
struct graphviz_calls {
  decltype(&::agopen) open_graph;
  decltype(&::agclose) close_graph;
  decltype(&::agnode) node;
  decltype(&::agedge) edge;
  decltype(&::agattr) default_attribute;
  decltype(&::agsafeset) set_attribute;
  decltype(&::agseterr) error_level;
  decltype(&::agseterrf) error_handler;
  decltype(&::agstrdup_html) html_text;
  decltype(&::agstrfree) free_text;
  Agdesc_t* directed;  // libcgraph's Agdirected
  decltype(&::gvContext) new_context;
  decltype(&::gvLayout) layout;
  decltype(&::gvFreeLayout) free_layout;
  decltype(&::gvRenderData) render;
  decltype(&::gvFreeRenderData) free_render;
};

// The table, the libraries opened on the first call; null with `why` set to
// a line naming what is missing and the Debian packages that hold it.
const graphviz_calls* graphviz_library(std::string& why);
