# cmake -DOUT=FILE -DFILES="A;B;..." -P sha256sums.cmake: writes OUT in the
# form sha256sum writes and `sha256sum -c` checks, each file by its name alone.
set(sums "")
foreach(file IN LISTS FILES)
    file(SHA256 ${file} hash)
    get_filename_component(name ${file} NAME)
    string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE ${OUT} "${sums}")
