#pragma once

// Where packet recordings live, relative to the working directory.
inline constexpr const char* RecordsDirectory = "records";
