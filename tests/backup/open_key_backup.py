#!/usr/bin/python3
# Opens a key file ({"salt", "verifier", "ciphertext"} in Base64, read on standard input) as
# another device would, knowing only what the README says: prints the keys' JSON, or exits 1
# when the password is not the backup's.
#   open_key_backup.py README.md PASSWORD < tirn-keys.json
import base64
import json
import re
import sys

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

readme = open(sys.argv[1], encoding="utf-8").read()
verifier_label = re.search(r"Verifier label: `([^`]+)`", readme).group(1).encode("ascii")
key_label = re.search(r"Key label: `([^`]+)`", readme).group(1).encode("ascii")
password = sys.argv[2].encode("utf-8")
blob = json.load(sys.stdin)
salt, verifier, box = (base64.b64decode(blob[k], validate=True) for k in ("salt", "verifier", "ciphertext"))


def derive(label):
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=salt, info=label).derive(password)


if derive(verifier_label) != verifier:
    sys.exit(1)
print(AESGCM(derive(key_label)).decrypt(box[:12], box[12:], None).decode("utf-8"))
