// The OpenSSL object owners live in platform/openssl_handles.h; this name stays for the reporting
// client's sources until they include that header themselves.
#pragma once

#include "platform/openssl_handles.h"
