# Mends the Turtle that JUCE's LV2 helper writes into the bundle, so that it validates against the
# LV2 specifications (sord_validate) and hosts read the plug-in's real description:
# - the one nameless program is no preset: its block (rdfs:label "" and a state property that no
#   vocabulary defines) is left out;
# - an empty maintainer homepage and mailbox read as the bundle's own path (<>), so they go;
# - the plug-in is a doap:Project, which its maintainer and release belong to (validators do not
#   infer it through lv2:Plugin);
# - ui:noUserResize is a feature, not extension data (and the editor can be resized);
# - opts:interface is extension data, not a feature.
# Run as: cmake -DBUNDLE=<bundle folder> -P lv2_turtle_fixes.cmake
if(NOT IS_DIRECTORY "${BUNDLE}")
  message(FATAL_ERROR "lv2_turtle_fixes: no bundle at '${BUNDLE}'")
endif()

file(READ "${BUNDLE}/manifest.ttl" manifest)
string(REGEX REPLACE "<[^>\n]*:preset[0-9]+>\n\ta pset:Preset ;\n[^\n]*\n\trdfs:label \"\" ;\n\tstate:state [^\n]*\n\n?" ""
  manifest "${manifest}")
file(WRITE "${BUNDLE}/manifest.ttl" "${manifest}")

file(READ "${BUNDLE}/dsp.ttl" dsp)
string(REPLACE "\t\tfoaf:homepage <> ;\n" "" dsp "${dsp}")
string(REPLACE "\t\tfoaf:mbox <> ;\n" "" dsp "${dsp}")
string(REPLACE "\ta lv2:InstrumentPlugin ;\n" "\ta lv2:InstrumentPlugin , doap:Project ;\n" dsp "${dsp}")
file(WRITE "${BUNDLE}/dsp.ttl" "${dsp}")

file(READ "${BUNDLE}/ui.ttl" ui)
string(REPLACE "\t\tui:noUserResize ,\n" "" ui "${ui}")
string(REPLACE "\t\topts:interface ,\n\t\topts:options ;" "\t\topts:options ;" ui "${ui}")
file(WRITE "${BUNDLE}/ui.ttl" "${ui}")
