#pragma once

#include <string>
#include <vector>

// The floor of a call: the same request made by bare libcurl on a fresh handle, as the
// program makes each of its own, with nothing around it (no signing, no parsing, no checks
// beyond libcurl's own). The program's calls go through src/http.cpp; only the benchmark
// calls libcurl directly, to have something to measure them against.
namespace barecurl {

void global_init();

// False when libcurl failed; the answer's body lands in *body.
bool get(const std::string& url, std::string* body);
bool post(const std::string& url, const std::vector<std::string>& headers,
          const std::string& payload, const std::string& ca_file, std::string* body);

}  // namespace barecurl
