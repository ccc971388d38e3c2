/*
 * Runs the builder and, only when it returns 0, writes the stress missions to argv[3]; failure
 * there returns 1.
 */
#include <iostream>

#include "tools/databuilder/Builder.h"
#include "tools/databuilder/StressMission.h"

int main(int argc, char** argv) {
  int rc = databuilder::RunBuilder(argc, argv, std::cout, std::cerr);
  std::string error;
  if (rc == 0 && !databuilder::WriteStressMissions(argv[3], error)) {
    std::cerr << "databuilder: " << error << "\n";
    rc = 1;
  }
  return rc;
}
