#pragma once

#include <QString>

// Certificates made afresh for each test run, never committed: a test authority, a server
// certificate for 127.0.0.1 signed by it, and the broken variants a client must refuse.
struct TestPki {
    QString ca;              // PEM of the test authority: the program's ca_file
    QString server_cert;     // for 127.0.0.1 and localhost, signed by the test authority
    QString server_key;      // key of every server certificate below
    QString wronghost_cert;  // signed by the test authority, but for another host name
    QString expired_cert;    // for 127.0.0.1, signed by the test authority, expired
    QString rogue_cert;      // for 127.0.0.1, signed by an authority nobody trusts
};

// Writes the files into dir (which must exist) and returns their paths. Aborts the test
// process on failure: without certificates no TLS test means anything.
TestPki make_test_pki(const QString& dir);

// The same files, made once per process in a temporary folder.
const TestPki& test_pki();
