// The stand-in's definitions file (--defs): ini sections, read with the
// framework's ini reader.
//
//   [server NAME]          program=PATH, args=WORDS, min=N, max=N,
//                          contexts=NAME,NAME, control=NAME
//   [service SERVER.NAME]  param1..n=name,type,precision,scale,direction
//                          column1..n=name,type,precision,scale
//   [context NAME]         field1..n=name,type,precision,scale
//
// Everything is checked before the registry is made, so that a bad line
// stops the stand-in with a message naming it and leaves nothing behind;
// then the definitions go into the registry through the library's loader
// calls, in the file's order.
#pragma once

#include <string>
#include <vector>

struct RegistryHandle;

namespace varnex {

struct ItemDef {
  std::string name;
  int type = 0;
  int precision = 0;
  int scale = 0;
  int direction = 0;  // parameters only
};

struct ServerDef {
  std::string name;
  std::string program;
  std::vector<std::string> args;
  int min = 0;
  int max = 0;
  std::vector<std::string> contexts;
  std::string control;
};

struct ServiceDef {
  std::string server;
  std::string name;
  std::vector<ItemDef> params;
  std::vector<ItemDef> columns;
};

struct ContextDef {
  std::string name;
  std::vector<ItemDef> fields;
};

struct Definitions {
  std::vector<ContextDef> contexts;
  std::vector<ServerDef> servers;
  std::vector<ServiceDef> services;
};

// The definitions of the file, or false with error naming the file, the
// line and what is wrong with it.
bool read_definitions(const std::string& file, Definitions& out, std::string& error);

// Builds the static area from the definitions: false with error when the
// registry refuses a record (the static area is full).
bool load_definitions(RegistryHandle* h, const Definitions& defs, std::string& error);

}  // namespace varnex
