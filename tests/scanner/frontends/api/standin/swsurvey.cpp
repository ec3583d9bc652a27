// A stand-in for the outside software scanner: the program the inventory API runs with
// "-c" configuration, "-o" output, "-e" warnings and "-i" signatures.
//
// It matches every Signature element of the signature document (children of its root)
// whose match attribute is not "no": a MatchedSignature with the signature's guid and
// name, its Variable and Metadata children, and the preset variables whose guid (scope)
// is the signature's guid or "*".  A Signature with a warn attribute gives an Event with
// that text.  Attributes of the configuration's plug-in named "standin" tell it what else
// to do: stdout (a text for its standard output), stderr (that many bytes of noise on
// its standard error), sleep (seconds before it writes), output and warnings ("none": not
// written; "garbage": not XML), exit (its exit code).  It also prints its command line
// and LD_LIBRARY_PATH on its standard output.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "platform/xmlrelay/XmlRelay.h"

namespace {

class Keep : public NodeSink {
 public:
  int onNodeTree(Node* root) override {
    delete tree;
    tree = root;
    return 0;
  }
  ~Keep() override { delete tree; }
  Node* tree = nullptr;
};

std::string Narrow(const String& s) { return static_cast<const char*>(s); }

// The document's tree, kept by sink.
Node* Read(const std::string& path, Keep& sink, int& errors) {
  NodeReader reader(sink);
  reader.process(String(path.c_str()), 0);
  errors = reader.m_ErrorCount;
  return sink.tree;
}

std::vector<const Node*> Children(const Node* n, const char* name) {
  std::vector<const Node*> out;
  NodeList* list = nullptr;
  if (n && n->getChildren(&list) == 0 && list)
    for (const Node* c : *list)
      if (c->kind() == 0 && (!name || Narrow(c->m_Name) == name)) out.push_back(c);
  return out;
}

std::string Attribute(const Node* n, const char* name) {
  String v;
  n->m_Attributes->getEntry(String(name), v);
  return Narrow(v);
}

std::string Escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

// Every element with this name anywhere below n.
void Find(const Node* n, const char* name, std::vector<const Node*>& out) {
  for (const Node* c : Children(n, nullptr)) {
    if (Narrow(c->m_Name) == name) out.push_back(c);
    Find(c, name, out);
  }
}

bool WriteText(const std::string& path, const std::string& text) {
  FILE* f = fopen(path.c_str(), "w");
  if (!f) return false;
  fwrite(text.data(), 1, text.size(), f);
  return fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  std::string line = "swsurvey";
  for (int i = 1; i + 1 < argc; i += 2) {
    args[argv[i]] = argv[i + 1];
    line += std::string(" ") + argv[i] + " " + argv[i + 1];
  }
  printf("%s\n", line.c_str());
  const char* path = getenv("LD_LIBRARY_PATH");
  printf("LD_LIBRARY_PATH=%s\n", path ? path : "(unset)");
  fflush(stdout);
  for (const char* option : {"-c", "-o", "-e", "-i"})
    if (!args.count(option)) {
      fprintf(stderr, "swsurvey: %s missing\n", option);
      return 2;
    }

  int errors = 0;
  Keep configSink, signatureSink;
  Node* config = Read(args["-c"], configSink, errors);
  if (errors) return 4;
  std::map<std::string, std::string> orders;
  std::vector<const Node*> presets, plugins;
  Find(config, "Variable", presets);
  Find(config, "Plugin", plugins);
  for (const Node* p : plugins)
    if (Attribute(p, "name") == "standin")
      for (const Node* a : Children(p, "Attribute")) orders[Attribute(a, "name")] = Attribute(a, "value");

  if (orders.count("stdout")) fputs(orders["stdout"].c_str(), stdout);
  fflush(stdout);
  if (orders.count("stderr")) {
    std::string noise(4096, 'e');
    for (long left = atol(orders["stderr"].c_str()); left > 0; left -= 4096)
      fwrite(noise.data(), 1, left < 4096 ? static_cast<size_t>(left) : 4096, stderr);
  }
  if (orders.count("sleep")) sleep(static_cast<unsigned>(atoi(orders["sleep"].c_str())));

  Node* signatures = Read(args["-i"], signatureSink, errors);
  if (errors) return 5;
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Results>\n";
  std::string warn = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Warnings>\n";
  for (const Node* s : Children(signatures, "Signature")) {
    const std::string guid = Attribute(s, "guid");
    if (!Attribute(s, "warn").empty()) warn += "  <Event>" + Escaped(Attribute(s, "warn")) + "</Event>\n";
    if (Attribute(s, "match") == "no") continue;
    out += "  <MatchedSignature guid=\"" + Escaped(guid) + "\" name=\"" + Escaped(Attribute(s, "name")) + "\">\n";
    for (const Node* v : Children(s, "Variable"))
      out += "    <Variable name=\"" + Escaped(Attribute(v, "name")) + "\" value=\"" + Escaped(Attribute(v, "value")) +
             "\"/>\n";
    for (const Node* v : presets)
      if (Attribute(v, "guid") == guid || Attribute(v, "guid") == "*")
        out += "    <Variable name=\"" + Escaped(Attribute(v, "name")) + "\" value=\"" +
               Escaped(Attribute(v, "value")) + "\"/>\n";
    for (const Node* m : Children(s, "Metadata")) {
      std::string text;
      NodeList* list = nullptr;
      if (m->getChildren(&list) == 0 && list)
        for (const Node* t : *list)
          if (t->kind() == 1) text += Narrow(t->m_Name);
      out += "    <Metadata>" + Escaped(text) + "</Metadata>\n";
    }
    out += "  </MatchedSignature>\n";
  }
  out += "</Results>\n";
  warn += "</Warnings>\n";
  if (orders["output"] == "garbage") out = "<Results><unclosed>\n";
  if (orders["warnings"] == "garbage") warn = "not xml at all\n";
  if (orders["output"] != "none" && !WriteText(args["-o"], out)) return 6;
  if (orders["warnings"] != "none" && !WriteText(args["-e"], warn)) return 7;
  return orders.count("exit") ? atoi(orders["exit"].c_str()) : 0;
}
