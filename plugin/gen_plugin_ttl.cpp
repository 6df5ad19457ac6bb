// plugin/gen_plugin_ttl.cpp: writes the LV2 bundle's manifest.ttl and sorvex.ttl from the tables.
// Run by the build: gen_plugin_ttl BUNDLE_DIR BINARY_NAME
#include "plugin/plugin_tables.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace
{

const char kPrefixes[] = "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                         "@prefix log: <http://lv2plug.in/ns/ext/log#> .\n"
                         "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                         "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
                         "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                         "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                         "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                         "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

std::string Number(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    std::string s = text;
    // Turtle reads a number with a point as a decimal, which hosts read as a float.
    if (s.find_first_of(".e") == std::string::npos) { s += ".0"; }
    return s;
}

std::string GroupUri(const PluginLayout& layout, const char* group)
{
    return "<" + std::string(layout.uri) + ":" + group + ">";
}

void WriteGroups(std::ostream& out, const PluginLayout& layout)
{
    out << GroupUri(layout, "in") << "\n"
        << "    a pg:InputGroup , pg:StereoGroup ;\n"
        << "    lv2:symbol \"in\" ;\n"
        << "    rdfs:label \"Stereo input\" .\n\n";
    out << GroupUri(layout, "out") << "\n"
        << "    a pg:OutputGroup , pg:" << layout.groupType << " ;\n"
        << "    lv2:symbol \"out\" ;\n"
        << "    rdfs:label \"" << layout.groupName << "\" ;\n"
        << "    pg:source " << GroupUri(layout, "in") << " ;\n"
        << "    pg:element ";
    for (uint32_t i = 0; i < layout.outputCount; ++i) {
        out << (i == 0 ? "" : " , ") << "[\n"
            << "        lv2:index " << i << " ;\n"
            << "        lv2:designation pg:" << layout.outputs[i].designation << "\n"
            << "    ]";
    }
    out << " .\n\n";
}

void WriteAudioPort(std::ostream& out, const PluginLayout& layout, uint32_t index,
                    const PluginAudioPort& port, bool isOutput)
{
    out << "[\n"
        << "        a lv2:" << (isOutput ? "OutputPort" : "InputPort") << " , lv2:AudioPort ;\n"
        << "        lv2:index " << index << " ;\n"
        << "        lv2:symbol \"" << port.symbol << "\" ;\n"
        << "        lv2:name \"" << port.name << "\" ;\n"
        << "        pg:group " << GroupUri(layout, isOutput ? "out" : "in") << " ;\n"
        << "        lv2:designation pg:" << port.designation << "\n"
        << "    ]";
}

void WriteControlPort(std::ostream& out, const PluginLayout& layout,
                      const PluginControlPort& control)
{
    out << "[\n"
        << "        a lv2:" << (control.isOutput ? "OutputPort" : "InputPort")
        << " , lv2:ControlPort ;\n"
        << "        lv2:index " << ControlPortIndex(layout, control.role) << " ;\n"
        << "        lv2:symbol \"" << control.symbol << "\" ;\n"
        << "        lv2:name \"" << control.name << "\" ;\n"
        << "        lv2:default " << Number(control.defaultValue) << " ;\n"
        << "        lv2:minimum " << Number(control.minimum) << " ;\n"
        << "        lv2:maximum " << Number(control.maximum) << " ;\n";
    switch (control.role) {
    case PluginControl::Fronts:
        out << "        lv2:portProperty lv2:integer , lv2:enumeration ;\n"
            << "        lv2:scalePoint [\n"
            << "            rdfs:label \"steered\" ;\n"
            << "            rdf:value " << Number(kFrontsSteered) << "\n"
            << "        ] , [\n"
            << "            rdfs:label \"direct\" ;\n"
            << "            rdf:value " << Number(kFrontsDirect) << "\n"
            << "        ] ;\n"
            << "        rdfs:comment \"Steered derives the front pair through the steering; "
               "direct carries the input on it. A change restarts the decoder from silence at "
               "the next block of 64 frames.\"\n";
        break;
    case PluginControl::CenterSpread:
        out << "        lv2:portProperty lv2:toggled ;\n"
            << "        rdfs:comment \"Keeps more of a front-steered sound on the front pair. "
               "Takes effect when the decoder next restarts: at activation or a change of "
               "fronts.\"\n";
        break;
    case PluginControl::LfeCutoff:
        out << "        units:unit units:hz ;\n"
            << "        lv2:portProperty <http://lv2plug.in/ns/ext/port-props#logarithmic> ;\n"
            << "        rdfs:comment \"Cut-off of the LFE's fourth-order Linkwitz-Riley low-pass "
               "of the input's mid signal. Takes effect at the next block of 64 frames.\"\n";
        break;
    case PluginControl::Latency:
        out << "        lv2:designation lv2:latency ;\n"
            << "        lv2:portProperty lv2:reportsLatency , lv2:integer ;\n"
            << "        units:unit units:frame\n";
        break;
    }
    out << "    ]";
}

void WritePlugin(std::ostream& out, const PluginLayout& layout)
{
    WriteGroups(out, layout);
    out << "<" << layout.uri << ">\n"
        << "    a lv2:Plugin , lv2:SpatialPlugin ;\n"
        << "    doap:name \"" << layout.name << "\" ;\n"
        << "    lv2:optionalFeature lv2:hardRTCapable , log:log , urid:map ;\n"
        << "    pg:mainInput " << GroupUri(layout, "in") << " ;\n"
        << "    pg:mainOutput " << GroupUri(layout, "out") << " ;\n"
        << "    lv2:port ";
    uint32_t index = kPortInputLeft;
    for (const PluginAudioPort& input : kPluginInputs) {
        out << (index == kPortInputLeft ? "" : " , ");
        WriteAudioPort(out, layout, index++, input, false);
    }
    for (uint32_t i = 0; i < layout.outputCount; ++i) {
        out << " , ";
        WriteAudioPort(out, layout, index++, layout.outputs[i], true);
    }
    for (const PluginControlPort& control : kPluginControlPorts) {
        if (!HasControl(layout, control)) { continue; }
        out << " , ";
        WriteControlPort(out, layout, control);
    }
    out << " .\n\n";
}

bool WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary);
    file << text;
    file.close();
    if (!file) {
        std::cerr << "gen_plugin_ttl: " << path << ": cannot write\n";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: gen_plugin_ttl BUNDLE_DIR BINARY_NAME\n";
        return 2;
    }
    const std::string bundle = argv[1];
    const std::string binary = argv[2];
    const std::string header =
        "# Generated by gen_plugin_ttl from plugin/plugin_tables.cpp; do not "
        "edit.\n";

    std::string manifest = header + kPrefixes;
    for (const PluginLayout& layout : kPluginLayouts) {
        manifest += "<" + std::string(layout.uri) + ">\n    a lv2:Plugin ;\n    lv2:binary <" +
                    binary + "> ;\n    rdfs:seeAlso <sorvex.ttl> .\n\n";
    }

    std::ostringstream plugins;
    plugins << header << kPrefixes;
    for (const PluginLayout& layout : kPluginLayouts) {
        WritePlugin(plugins, layout);
    }
    const bool written = WriteFile(bundle + "/manifest.ttl", manifest) &&
                         WriteFile(bundle + "/sorvex.ttl", plugins.str());
    return written ? 0 : 1;
}
