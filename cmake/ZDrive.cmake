# The drive Z: folder beside the programs (filled in by the DOS layer's build rules).
