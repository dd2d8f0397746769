// Puts the tests' certificate authority into the prefix's local machine root
// store, or takes it out again:
//   kt_trust_ca add FILE | remove FILE   (FILE: the authority's DER certificate)
// The test program cannot do this itself: a process's certificate chain engine
// reads the system stores once, so a certificate added while it runs is not
// seen by the connections it makes.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <cwchar>
#include <vector>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3 || (wcscmp(argv[1], L"add") && wcscmp(argv[1], L"remove"))) {
        std::fprintf(stderr, "usage: kt_trust_ca add|remove FILE\n");
        return 2;
    }
    FILE* f = _wfopen(argv[2], L"rb");
    if (!f) {
        std::fprintf(stderr, "kt_trust_ca: cannot read the certificate\n");
        return 1;
    }
    std::vector<BYTE> der(16384);
    der.resize(fread(der.data(), 1, der.size(), f));
    fclose(f);
    HCERTSTORE store =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
    if (!store) return 1;
    PCCERT_CONTEXT cert = nullptr;
    bool ok = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(),
                                               DWORD(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                               &cert) != FALSE;
    if (ok && !wcscmp(argv[1], L"remove")) {
        ok = CertDeleteCertificateFromStore(cert) != FALSE;
        cert = nullptr;
    }
    if (cert) CertFreeCertificateContext(cert);
    // Wine's registry stores keep deletions only once committed.
    CertControlStore(store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    CertCloseStore(store, 0);
    return ok ? 0 : 1;
}
