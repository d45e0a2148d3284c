#!/usr/bin/python3
"""Writes a module-definition file that exports every name and ordinal of a DLL as PlantedExport.

Usage: planted_dll_def.py SYSTEM.dll OUT.def
"""
import os
import sys

import pefile

source, out = sys.argv[1], sys.argv[2]
pe = pefile.PE(source, fast_load=True)
pe.parse_data_directories([pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"]])
lines = [f"LIBRARY {os.path.basename(source)}", "EXPORTS"]
for symbol in pe.DIRECTORY_ENTRY_EXPORT.symbols:
    if symbol.name:
        lines.append(f"  {symbol.name.decode()}=PlantedExport @{symbol.ordinal}")
    else:
        lines.append(f"  ordinal{symbol.ordinal}=PlantedExport @{symbol.ordinal} NONAME")
with open(out, "w") as definition:
    definition.write("\n".join(lines) + "\n")
