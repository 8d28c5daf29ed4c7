#!/bin/sh
# Writes the files the signature check is tested on into OUT_DIR:
#   microsoft-root.cer   Microsoft Root Certificate Authority 2011 (DER), from the .NET SDK's
#                        code-signing roots (scripts/setup-windows installs the SDK), for Wine's
#                        store, which has no Microsoft root of its own
#   throwaway-root.cer   a throwaway root authority (DER), trusted by the test too
#   throwaway-signed.exe UNSIGNED_PROGRAM signed by "Microsoft Corporation" under that authority
#
#   write_signature_samples.sh OUT_DIR UNSIGNED_PROGRAM
set -eu
out=$1
program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sdk=$(dotnet --list-sdks | tail -n 1 | sed 's/^\([^ ]*\) \[\(.*\)\]$/\2\/\1/')
roots="$sdk/trustedroots/codesignctl.pem"
# One file per certificate of the bundle.
csplit -s -z -f "$work/root" "$roots" '/-----BEGIN CERTIFICATE-----/' '{*}'
found=
for root in "$work"/root*; do
  if openssl x509 -in "$root" -noout -subject 2>/dev/null | grep -q 'CN = Microsoft Root Certificate Authority 2011'; then
    openssl x509 -in "$root" -outform DER -out "$out/microsoft-root.cer"
    found=yes
    break
  fi
done
[ -n "$found" ] || { echo "Microsoft's root is not in $roots" >&2; exit 1; }

openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/ca.key" -out "$work/ca.pem" -days 3650 \
  -subj "/CN=Throwaway Root" -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign \
  2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout "$work/signer.key" -out "$work/signer.csr" \
  -subj "/C=US/ST=Washington/L=Redmond/O=Microsoft Corporation/CN=Microsoft Corporation" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >"$work/ext"
openssl x509 -req -in "$work/signer.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial -days 3650 \
  -extfile "$work/ext" -out "$work/signer.pem" 2>/dev/null
openssl x509 -in "$work/ca.pem" -outform DER -out "$out/throwaway-root.cer"
cat "$work/signer.pem" "$work/ca.pem" >"$work/chain.pem"
rm -f "$out/throwaway-signed.exe"
osslsigncode sign -certs "$work/chain.pem" -key "$work/signer.key" -h sha256 -in "$program" \
  -out "$out/throwaway-signed.exe" >/dev/null
