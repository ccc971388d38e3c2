#pragma once
// A closed box of the given half size as a text mesh file, for benchmarks that need units with
// meshes to hit or to avoid.
#include <string>

inline std::string BoxX(int half) {
  const std::string lo = "-" + std::to_string(half) + ";", hi = std::to_string(half) + ";";
  std::string s = "xof 0303txt 0032\nMesh {\n8;\n";
  for (int i = 0; i < 8; ++i) s += (i & 1 ? hi : lo) + (i & 2 ? hi : lo) + (i & 4 ? hi : lo) + (i < 7 ? ",\n" : ";\n");
  s += "12;\n3;0,2,3;,3;0,3,1;,3;4,5,7;,3;4,7,6;,3;0,1,5;,3;0,5,4;,3;2,6,7;,3;2,7,3;,3;0,4,6;,3;0,6,2;,3;1,3,7;,"
       "3;1,7,5;;\n}\n";
  return s;
}
