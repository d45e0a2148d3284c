#!/usr/bin/python3
"""Points a linked 32-bit Windows program's load-configuration directory at its _load_config_used.

GNU ld fills that directory for 64-bit programs only; Windows reads DependentLoadFlags (and the rest
of the structure) from it. Runs after the link, since it reads the symbol, then strips the program if given a strip.
Usage: set_load_config.py PROGRAM.exe NM [STRIP]
"""
import subprocess
import sys

import pefile

LOAD_CONFIG = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG"]
# What the directory entry of a 32-bit program must say, whatever the structure's own Size field:
# the loaders of Windows XP and later take it as a version check.
X86_DIRECTORY_SIZE = 64

program, nm = sys.argv[1], sys.argv[2]
symbols = subprocess.run([nm, program], check=True, capture_output=True, text=True).stdout
addresses = [int(line.split()[0], 16) for line in symbols.splitlines()
             if line.endswith(" __load_config_used")]
if len(addresses) != 1:
    sys.exit(f"{program}: no single _load_config_used symbol")

pe = pefile.PE(program)
directory = pe.OPTIONAL_HEADER.DATA_DIRECTORY[LOAD_CONFIG]
directory.VirtualAddress = addresses[0] - pe.OPTIONAL_HEADER.ImageBase
directory.Size = X86_DIRECTORY_SIZE
pe.OPTIONAL_HEADER.CheckSum = pe.generate_checksum()
data = pe.write()
pe.close()
with open(program, "wb") as out:
    out.write(data)
# strip keeps the directory and sets the checksum anew.
if len(sys.argv) > 3:
    subprocess.run([sys.argv[3], program], check=True)
