/* not_found_box.exe PLUGIN: shows the plug-in's own box "Blad wtyczki" for
 * scripts/pictures.sh. The plug-in's code calls none of the functions behind
 * its alias modules 9XUNI.dll and 32DOS.dll, and Wine's KERNEL32 has them
 * all, so nothing would ever show the box; here the plug-in is loaded as it
 * ships, its KERNEL32 import of GetProcAddress answers null for LCMapStringW
 * alone, as on a system without that function, and the first call of its
 * delay-import entry LCMapStringW goes through the plug-in's own routing:
 * KERNEL32, the host, the executable, then the box. The delay-load helper
 * then raises "procedure not found" (0xC06D007F), which ends this program
 * with 0 once the box is answered; any other end is a failure (1). */
#include <windows.h>

#include <stdio.h>
#include <string.h>

static const char Missing[] = "LCMapStringW";
static FARPROC(WINAPI *SystemGetProcAddress)(HMODULE, LPCSTR);

static FARPROC WINAPI GetProcAddressWithoutMissing(HMODULE module, LPCSTR name) {
    if ((UINT_PTR)name >= 0x10000 && strcmp(name, Missing) == 0) return NULL;
    return SystemGetProcAddress(module, name);
}

static LONG CALLBACK EndOnProcedureNotFound(EXCEPTION_POINTERS *exception) {
    if (exception->ExceptionRecord->ExceptionCode != 0xC06D007F) return EXCEPTION_CONTINUE_SEARCH;
    printf("not_found_box: the box answered, then procedure not found (0xC06D007F)\n");
    fflush(stdout);
    ExitProcess(0);
}

static IMAGE_DATA_DIRECTORY Directory(BYTE *image, int which) {
    IMAGE_NT_HEADERS32 *nt = (IMAGE_NT_HEADERS32 *)(image + ((IMAGE_DOS_HEADER *)image)->e_lfanew);
    return nt->OptionalHeader.DataDirectory[which];
}

/* The plug-in's IAT slot of KERNEL32's GetProcAddress. */
static FARPROC *GetProcAddressSlot(BYTE *image) {
    IMAGE_IMPORT_DESCRIPTOR *d =
        (IMAGE_IMPORT_DESCRIPTOR *)(image + Directory(image, IMAGE_DIRECTORY_ENTRY_IMPORT).VirtualAddress);
    for (; d->Name != 0; ++d) {
        if (lstrcmpiA((char *)(image + d->Name), "KERNEL32.dll") != 0) continue;
        IMAGE_THUNK_DATA32 *names = (IMAGE_THUNK_DATA32 *)(image + d->OriginalFirstThunk);
        FARPROC *slots = (FARPROC *)(image + d->FirstThunk);
        for (int i = 0; names[i].u1.AddressOfData != 0; ++i) {
            if (names[i].u1.Ordinal & IMAGE_ORDINAL_FLAG32) continue;
            IMAGE_IMPORT_BY_NAME *byName = (IMAGE_IMPORT_BY_NAME *)(image + names[i].u1.AddressOfData);
            if (strcmp((char *)byName->Name, "GetProcAddress") == 0) return &slots[i];
        }
    }
    return NULL;
}

/* The plug-in's delay-import IAT slot of that function of that module; the
 * descriptors hold RVAs (attribute 1). */
static FARPROC *DelaySlot(BYTE *image, const char *module, const char *function) {
    IMAGE_DELAYLOAD_DESCRIPTOR *d =
        (IMAGE_DELAYLOAD_DESCRIPTOR *)(image + Directory(image, IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT).VirtualAddress);
    for (; d->DllNameRVA != 0; ++d) {
        if (strcmp((char *)(image + d->DllNameRVA), module) != 0) continue;
        IMAGE_THUNK_DATA32 *names = (IMAGE_THUNK_DATA32 *)(image + d->ImportNameTableRVA);
        FARPROC *slots = (FARPROC *)(image + d->ImportAddressTableRVA);
        for (int i = 0; names[i].u1.AddressOfData != 0; ++i) {
            if (names[i].u1.Ordinal & IMAGE_ORDINAL_FLAG32) continue;
            IMAGE_IMPORT_BY_NAME *byName = (IMAGE_IMPORT_BY_NAME *)(image + names[i].u1.AddressOfData);
            if (strcmp((char *)byName->Name, function) == 0) return &slots[i];
        }
    }
    return NULL;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: not_found_box.exe PLUGIN\n");
        return 2;
    }
    BYTE *image = (BYTE *)LoadLibraryA(argv[1]);
    if (image == NULL) {
        fprintf(stderr, "not_found_box: cannot load %s (Windows error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    FARPROC *lookup = GetProcAddressSlot(image);
    FARPROC *entry = DelaySlot(image, "9XUNI.dll", Missing);
    if (lookup == NULL || entry == NULL) {
        fprintf(stderr, "not_found_box: %s has no import of GetProcAddress or no delay import of %s\n", argv[1],
                Missing);
        return 1;
    }
    DWORD before;
    if (!VirtualProtect(lookup, sizeof *lookup, PAGE_READWRITE, &before)) return 1;
    SystemGetProcAddress = (FARPROC(WINAPI *)(HMODULE, LPCSTR))(void *)*lookup;
    *lookup = (FARPROC)(void *)GetProcAddressWithoutMissing;
    AddVectoredExceptionHandler(1, EndOnProcedureNotFound);
    /* LCMapStringW's six arguments, all 0: the call never reaches a function. */
    ((int(WINAPI *)(LCID, DWORD, LPCWSTR, int, LPWSTR, int))(void *)*entry)(0, 0, NULL, 0, NULL, 0);
    fprintf(stderr, "not_found_box: the call of %s returned\n", Missing);
    return 1;
}
