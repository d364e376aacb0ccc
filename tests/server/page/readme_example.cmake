# Fails unless README (a Markdown file) holds EXAMPLE's text, unchanged, as
# one fenced html block.
file(READ ${README} readme)
file(READ ${EXAMPLE} example)
string(FIND "${readme}" "```html\n${example}```\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${README} does not show ${EXAMPLE} as it is; copy the file into its html block")
endif()
message(STATUS "${README} shows ${EXAMPLE} unchanged")
