/* A 64-bit DLL with one of zv3.dll's names: a 32-bit process cannot load it. */
__declspec(dllexport) int Vorbask_A07E3B6D_8_iI11IIi1Ii(int i0) { return i0; }
