// The deployment's CA (the "ca_file" setting) trusted beside the system's, for every TLS client
// built on OpenSSL (libcurl's SSL_CTX callback). Verification itself is never turned off.
#pragma once

// Adds the CA certificates of the ca_file setting to the SSL_CTX's store. True when there is no
// such setting or every certificate was added; false when the named file is unreadable or holds
// no certificate, so that the caller fails the connection with a clear error.
bool TrustDeploymentCa(void* ssl_ctx);
