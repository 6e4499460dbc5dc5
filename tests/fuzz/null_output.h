// Where the fuzz targets let the result writer put its lines: the null
// device, opened once and kept for the life of the process.
#pragma once

#include <cstdio>

namespace vondrik::fuzz {

std::FILE* NullOutput();

}  // namespace vondrik::fuzz
