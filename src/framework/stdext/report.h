#pragma once

#include <string>

namespace stdext {

// Where the libraries below the logger (the markup and the Lua engine) send
// their errors and fatal messages. The core library installs its logger;
// until then errors go to the standard error stream and a fatal message ends
// the process.
enum class report_level { error, fatal };
using report_sink = void (*)(report_level level, const std::string& message);

void set_report_sink(report_sink sink);
void report_error(const std::string& message);
void report_fatal(const std::string& message);

} // namespace stdext
