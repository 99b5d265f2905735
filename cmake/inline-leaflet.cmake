# Builds the installed map template: the placeholders /*@LEAFLET_CSS@*/ and
# /*@LEAFLET_JS@*/ of the source template receive Debian's Leaflet, so the page
# works from the local disk without any network.
# Inputs: TEMPLATE_IN, TEMPLATE_OUT, LEAFLET_DIR
file(READ "${TEMPLATE_IN}" page)
file(READ "${LEAFLET_DIR}/leaflet.css" css)
file(READ "${LEAFLET_DIR}/leaflet.js" js)
string(REPLACE "/*@LEAFLET_CSS@*/" "${css}" page "${page}")
string(REPLACE "/*@LEAFLET_JS@*/" "${js}" page "${page}")
file(WRITE "${TEMPLATE_OUT}" "${page}")
