#!/usr/bin/env bash
# The assistant tests' certificates: a certificate authority, the local HTTPS
# server's certificate for localhost (and 127.0.0.1) and a code-signing certificate issued by
# it, and a copy of a program signed with the latter; the authority's (empty)
# revocation list, which the server's certificate names on CRL_PORT.
#   make_test_certs.sh OPENSSL OUTDIR PROGRAM_TO_SIGN CRL_PORT
set -euo pipefail
openssl=$1 out=$2 program=$3 crl_port=$4
mkdir -p "$out"
cd "$out"
"$openssl" req -x509 -newkey rsa:2048 -nodes -keyout kt_test_ca.key -subj "/CN=Kt Test CA" \
    -days 3650 -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" -out kt_test_ca.pem 2>/dev/null
"$openssl" x509 -in kt_test_ca.pem -outform DER -out kt_test_ca.cer
issue() { # name subject extensions
    "$openssl" req -newkey rsa:2048 -nodes -keyout "$1.key" -subj "$2" -out "$1.csr" 2>/dev/null
    printf '%s\n' "$3" >"$1.ext"
    "$openssl" x509 -req -in "$1.csr" -CA kt_test_ca.pem -CAkey kt_test_ca.key -CAcreateserial \
        -days 3650 -extfile "$1.ext" -out "$1.pem" 2>/dev/null
}
issue kt_https_server "/CN=localhost" "subjectAltName=DNS:localhost,IP:127.0.0.1
extendedKeyUsage=serverAuth
crlDistributionPoints=URI:http://127.0.0.1:$crl_port/kt_test_ca.crl"
issue kt_codesign "/CN=Kt Test Code Signing" "extendedKeyUsage=codeSigning
keyUsage=critical,digitalSignature"
osslsigncode sign -certs kt_codesign.pem -key kt_codesign.key -n "Kt test program" \
    -h sha256 -in "$program" -out kt_signed.exe.tmp >/dev/null
mv kt_signed.exe.tmp kt_signed.exe
rm -f kt_test_ca.index
touch kt_test_ca.index
printf '%s\n' '[ca]' 'default_ca = kt' '[kt]' 'database = kt_test_ca.index' \
    'default_md = sha256' 'default_crl_days = 3650' >kt_test_ca.cnf
"$openssl" ca -config kt_test_ca.cnf -gencrl -keyfile kt_test_ca.key -cert kt_test_ca.pem \
    -out kt_test_ca.crl.pem 2>/dev/null
"$openssl" crl -in kt_test_ca.crl.pem -outform DER -out kt_test_ca.crl
