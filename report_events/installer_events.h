// The installer's report events that start-up sends: the self-update steps and the install error.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// "installer_update" with the step and its result.
void ReportUpdateStep(int32_t step, bool success);

// "rk_error" with the exit code and error details of the run, and the extra parameters.
void ReportInstallError(const std::map<std::string, std::string>& extra_params);
