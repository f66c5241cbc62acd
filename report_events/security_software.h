// Which of five known security products the machine has, as a sum of decimal flags: the store
// client asks the Security Center once and stores the sum as "SecuritySoftwareType" under the
// product key; every program of the family, the installer among them, reports the stored value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The stored sum, or 0 while there is none (looked up again at the next call). In the store
// client the first call also starts the detection thread.
int32_t GetSecuritySoftwareType();

// The detection thread's body: queries the products and stores the sum, also 0.
void DetectSecuritySoftware();

// The sum of the table flags found in the display names: each name counts for the first table
// name it holds, each flag once.
int32_t SumSecuritySoftwareFlags(const std::vector<std::u16string>& display_names);

// Appends the display name of every registered antivirus product.
void QueryAntiVirusProducts(std::vector<std::u16string>& names);

// Whether text holds part, comparing A to Z without regard to case.
bool ContainsNoCaseW(std::u16string_view text, std::u16string_view part);
