// A compiler plugin for scripts/unbounded: notes, for each function the object defines in the project's
// own files, what it calls and which lists it adds to, and keeps the notes in a section of the object
// (".qv.growth"), where the linker gathers them into the executable. One line each, fields apart by tabs,
// functions and variables by their mangled names:
//   F <function>                          a function defined here
//   C <function> <callee>                 a call of a function by its name
//   T <function> <taken>                  the address of a function taken (it may be called later)
//   G <function> <variable>               a variable of static storage the function reads or writes
//   D <variable> <function> <type>        a function whose address the variable's initial value holds, and
//                                         the type of the variable (of its elements, for an array)
//   V <function> <class> <method>         a call through the class's table of virtual functions
//   O <function> <class> <method>         a virtual function and the class it is a member of
//   B <class> <base>                      a base of a class
//   L <lambda> <function>                 a lambda written inside a function (it calls it, or hands it on)
//   A <function> <list> <operation>       an operation that adds to a list: push_back, insert, emplace,
//                                         operator[] of a map, resize, append and the like
//   P <function> <callee> <n> <list>      a list handed to a callee as its argument n
//   K <function> <list>                   a bound asked (CListBound::Admits) with the size of a list
//                                         ("unknown" when the size is not a list's)
// A list is named by what holds it: "field <class>::<member>", "global <variable>", "param <n>" (the
// function's own argument n, counted from 0, "this" included), "element <list>" (a list inside an entry of
// another), or "local" (a variable of the function's own, gone when it returns) and "unknown".
#include <gcc-plugin.h>
// clang-format off
#include <tree.h>
#include <tree-pass.h>
#include <context.h>
#include <function.h>
#include <basic-block.h>
#include <gimple.h>
#include <gimple-iterator.h>
#include <gimple-walk.h>
#include <cgraph.h>
#include <output.h>
#include <ssa.h>
#include <tree-ssa.h>
#include <cp/cp-tree.h>
// clang-format on

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

int plugin_is_GPL_compatible;

namespace {

std::string g_notes;
std::set<std::string> g_seen;  // lines noted once per object (classes, variables)

void Note(const std::string& line) { g_notes += line + "\n"; }
void NoteOnce(const std::string& line) {
  if (g_seen.insert(line).second) Note(line);
}

const char* Mangled(tree decl) { return IDENTIFIER_POINTER(DECL_ASSEMBLER_NAME(decl)); }

bool InSystemFile(tree decl) {
  const location_t at = DECL_SOURCE_LOCATION(decl);
  if (at == UNKNOWN_LOCATION) return false;
  const char* file = LOCATION_FILE(at);
  return in_system_header_at(at) || (file && strncmp(file, "/usr/", 5) == 0);
}

std::string ClassName(tree type) {
  type = TYPE_MAIN_VARIANT(type);
  return type_as_string(type, TFF_CHASE_TYPEDEF);
}

// The name of the class template (or class) of a record, and whether it stands in namespace std.
std::string TemplateName(tree type, bool* inStd) {
  *inStd = false;
  tree name = TYPE_NAME(TYPE_MAIN_VARIANT(type));
  if (!name || TREE_CODE(name) != TYPE_DECL || !DECL_NAME(name)) return "";
  *inStd = decl_in_std_namespace_p(name);
  return IDENTIFIER_POINTER(DECL_NAME(name));
}

// The class templates of namespace std that hold a list a caller can add to.
const std::set<std::string> kStandardLists = {"vector",        "deque",
                                              "list",          "forward_list",
                                              "map",           "multimap",
                                              "set",           "multiset",
                                              "unordered_map", "unordered_multimap",
                                              "unordered_set", "unordered_multiset",
                                              "basic_string",  "queue",
                                              "stack",         "priority_queue"};

// Whether a call of the method adds to the list its object is. The standard lists, and the keyed list of
// our own (whose Append a bound guards where it is called).
bool AddsToList(tree callee) {
  if (!callee || TREE_CODE(TREE_TYPE(callee)) != METHOD_TYPE) return false;
  tree cls = DECL_CONTEXT(callee);
  if (!cls || !RECORD_OR_UNION_TYPE_P(cls) || !DECL_NAME(callee)) return false;
  bool inStd = false;
  const std::string list = TemplateName(cls, &inStd);
  const std::string op = IDENTIFIER_POINTER(DECL_NAME(callee));
  if (!inStd) return list == "TKeyedList" && op == "Append";
  if (!kStandardLists.count(list)) return false;
  static const std::set<std::string> kAdds = {
      "push_back",    "emplace_back", "push_front",       "emplace_front", "insert", "emplace",
      "emplace_hint", "try_emplace",  "insert_or_assign", "resize",        "push",   "append",
      "operator+=",   "insert_after", "emplace_after",    "splice",        "merge"};
  if (kAdds.count(op)) return true;
  return op == "operator[]" && (list == "map" || list == "unordered_map");
}

// Whether the type is a standard list or the keyed list, or a pointer or reference to one.
bool IsListType(tree type) {
  while (type && (POINTER_TYPE_P(type))) type = TREE_TYPE(type);
  if (!type || !RECORD_OR_UNION_TYPE_P(type)) return false;
  bool inStd = false;
  const std::string name = TemplateName(type, &inStd);
  if (!inStd) return name == "TKeyedList";
  return kStandardLists.count(name) != 0;
}

std::string ListOf(tree t, int depth);

// What the memory a reference names is part of.
std::string ListAt(tree ref, int depth) {
  if (depth > 16) return "unknown";
  switch (TREE_CODE(ref)) {
    case COMPONENT_REF: {
      tree field = TREE_OPERAND(ref, 1);
      bool inStd = false;
      if (TREE_CODE(field) == FIELD_DECL && DECL_CONTEXT(field)) TemplateName(DECL_CONTEXT(field), &inStd);
      if (inStd) {
        // A part of a library's value (the pair of a map's entry): the list the value is in.
        const std::string outer = ListAt(TREE_OPERAND(ref, 0), depth + 1);
        if (outer == "local" || outer == "unknown" || outer.rfind("element ", 0) == 0) return outer;
        return "element " + outer;
      }
      if (TREE_CODE(field) == FIELD_DECL && DECL_NAME(field) && DECL_CONTEXT(field))
        return "field " + ClassName(DECL_CONTEXT(field)) + "::" + IDENTIFIER_POINTER(DECL_NAME(field));
      return ListAt(TREE_OPERAND(ref, 0), depth + 1);
    }
    case MEM_REF:
      return ListOf(TREE_OPERAND(ref, 0), depth + 1);
    case ARRAY_REF:
    case ARRAY_RANGE_REF: {
      const std::string outer = ListAt(TREE_OPERAND(ref, 0), depth + 1);
      return outer == "local" || outer == "unknown" ? outer : "element " + outer;
    }
    case VAR_DECL:
      if (TREE_STATIC(ref) || DECL_EXTERNAL(ref)) return std::string("global ") + Mangled(ref);
      return "local";
    case PARM_DECL:
    case RESULT_DECL:
      return "local";
    default:
      return "unknown";
  }
}

// The call that last stored into a local aggregate (an iterator, a pair) before its use, when one did.
gimple* StoreInto(tree var) {
  basic_block bb;
  gimple* found = nullptr;
  FOR_EACH_BB_FN(bb, cfun) {
    for (gimple_stmt_iterator gsi = gsi_start_bb(bb); !gsi_end_p(gsi); gsi_next(&gsi)) {
      gimple* stmt = gsi_stmt(gsi);
      if (is_gimple_call(stmt) && gimple_call_lhs(stmt) && get_base_address(gimple_call_lhs(stmt)) == var)
        found = stmt;
    }
  }
  return found;
}

// What a call's result points into: an entry of the list its object is, for a method of a list (or of
// an iterator over one, or of a pair inside one).
std::string ResultOf(gimple* stmt, int depth) {
  if (!is_gimple_call(stmt) || gimple_call_num_args(stmt) == 0) return "unknown";
  tree callee = gimple_call_fndecl(stmt);
  if (!callee) return "unknown";
  const std::string inner = ListOf(gimple_call_arg(stmt, 0), depth + 1);
  if (inner == "local" || inner == "unknown") return inner;
  if (TREE_CODE(TREE_TYPE(callee)) != METHOD_TYPE) return "unknown";
  return inner.rfind("element ", 0) == 0 ? inner : "element " + inner;
}

// What list a pointer (or the address of an object) leads to.
std::string ListOf(tree t, int depth) {
  if (!t || depth > 16) return "unknown";
  if (TREE_CODE(t) == ADDR_EXPR) {
    tree ref = TREE_OPERAND(t, 0);
    if (TREE_CODE(ref) == VAR_DECL && !TREE_STATIC(ref) && !DECL_EXTERNAL(ref)) {
      // A local aggregate: what the call that filled it gave, when it points into a list.
      if (gimple* store = StoreInto(ref)) return ResultOf(store, depth + 1);
      return "local";
    }
    return ListAt(ref, depth + 1);
  }
  if (TREE_CODE(t) == SSA_NAME) {
    if (SSA_NAME_IS_DEFAULT_DEF(t)) {
      tree var = SSA_NAME_VAR(t);
      if (var && TREE_CODE(var) == RESULT_DECL) return "local";  // the value returned, the caller's own
      if (var && TREE_CODE(var) == PARM_DECL) {
        int n = 0;
        for (tree p = DECL_ARGUMENTS(current_function_decl); p; p = DECL_CHAIN(p), ++n)
          if (p == var) return "param " + std::to_string(n);
      }
      return "unknown";
    }
    gimple* def = SSA_NAME_DEF_STMT(t);
    if (is_gimple_call(def)) return ResultOf(def, depth + 1);
    if (is_gimple_assign(def)) {
      const tree_code code = gimple_assign_rhs_code(def);
      if (code == POINTER_PLUS_EXPR || CONVERT_EXPR_CODE_P(code) || code == SSA_NAME || code == ADDR_EXPR)
        return ListOf(gimple_assign_rhs1(def), depth + 1);
      tree rhs = gimple_assign_rhs1(def);
      // A pointer loaded from memory: the list a member or a variable points at.
      if (rhs && (TREE_CODE(rhs) == COMPONENT_REF || TREE_CODE(rhs) == MEM_REF ||
                  TREE_CODE(rhs) == VAR_DECL || TREE_CODE(rhs) == ARRAY_REF)) {
        const std::string held = ListAt(rhs, depth + 1);
        if (held == "local") {
          // A local variable of pointer type (a reference kept in memory): what was stored into it.
          tree base = get_base_address(rhs);
          if (base && TREE_CODE(base) == VAR_DECL)
            if (gimple* store = StoreInto(base)) return ResultOf(store, depth + 1);
        }
        return held;
      }
    }
    if (gphi* phi = dyn_cast<gphi*>(def)) {
      // Either way: the first known one (both are looked at by the reader of the notes only as one).
      for (unsigned i = 0; i < gimple_phi_num_args(phi); ++i) {
        const std::string one = ListOf(gimple_phi_arg_def(phi, i), depth + 1);
        if (one != "unknown") return one;
      }
    }
    return "unknown";
  }
  return "unknown";
}

tree FindFunctions(tree* node, int* walkSubtrees, void* data) {
  auto* found = static_cast<std::set<tree>*>(data);
  tree t = *node;
  if (TREE_CODE(t) == ADDR_EXPR && TREE_CODE(TREE_OPERAND(t, 0)) == FUNCTION_DECL) {
    found->insert(TREE_OPERAND(t, 0));
    *walkSubtrees = 0;
  } else if (TREE_CODE(t) == PTRMEM_CST && TREE_CODE(PTRMEM_CST_MEMBER(t)) == FUNCTION_DECL) {
    found->insert(PTRMEM_CST_MEMBER(t));
    *walkSubtrees = 0;
  } else if (TYPE_P(t)) {
    *walkSubtrees = 0;
  }
  return NULL_TREE;
}

void FunctionsIn(tree t, std::set<tree>* found) {
  if (t) walk_tree_without_duplicates(&t, FindFunctions, found);
}

tree FindStatics(tree* node, int* walkSubtrees, void* data) {
  auto* found = static_cast<std::set<tree>*>(data);
  tree t = *node;
  if (TREE_CODE(t) == VAR_DECL && (TREE_STATIC(t) || DECL_EXTERNAL(t))) found->insert(t);
  if (TYPE_P(t)) *walkSubtrees = 0;
  return NULL_TREE;
}

bool IsBoundCheck(tree callee) {
  tree cls = DECL_CONTEXT(callee);
  if (!cls || !TYPE_P(cls) || !DECL_NAME(callee) ||
      strcmp(IDENTIFIER_POINTER(DECL_NAME(callee)), "Admits") != 0)
    return false;
  tree name = TYPE_NAME(TYPE_MAIN_VARIANT(cls));
  return name && TREE_CODE(name) == TYPE_DECL && DECL_NAME(name) &&
         strcmp(IDENTIFIER_POINTER(DECL_NAME(name)), "CListBound") == 0;
}

// The list whose size a value is, when it is the result of a list's size().
std::string SizedList(tree value) {
  if (TREE_CODE(value) != SSA_NAME || SSA_NAME_IS_DEFAULT_DEF(value)) return "unknown";
  gimple* def = SSA_NAME_DEF_STMT(value);
  while (is_gimple_assign(def) && CONVERT_EXPR_CODE_P(gimple_assign_rhs_code(def)) &&
         TREE_CODE(gimple_assign_rhs1(def)) == SSA_NAME && !SSA_NAME_IS_DEFAULT_DEF(gimple_assign_rhs1(def)))
    def = SSA_NAME_DEF_STMT(gimple_assign_rhs1(def));
  if (!is_gimple_call(def) || gimple_call_num_args(def) == 0) return "unknown";
  tree callee = gimple_call_fndecl(def);
  if (!callee || !DECL_NAME(callee)) return "unknown";
  const char* name = IDENTIFIER_POINTER(DECL_NAME(callee));
  if (strcmp(name, "size") != 0 && strcmp(name, "Size") != 0) return "unknown";
  const std::string list = ListOf(gimple_call_arg(def, 0), 0);
  return list == "local" ? "unknown" : list;
}

void NoteClass(tree cls) {
  cls = TYPE_MAIN_VARIANT(cls);
  if (!TYPE_BINFO(cls)) return;
  const std::string name = ClassName(cls);
  if (!g_seen.insert("class " + name).second) return;
  tree binfo = TYPE_BINFO(cls), base;
  for (int i = 0; BINFO_BASE_ITERATE(binfo, i, base); ++i) {
    NoteOnce("B\t" + name + "\t" + ClassName(BINFO_TYPE(base)));
    NoteClass(BINFO_TYPE(base));
  }
}

// The name of the virtual method a call through a class's table reaches.
std::string VirtualMethod(tree cls, tree token) {
  if (!TYPE_BINFO(cls) || !tree_fits_shwi_p(token)) return "";
  const HOST_WIDE_INT slot = tree_to_shwi(token);
  for (tree v = BINFO_VIRTUALS(TYPE_BINFO(cls)); v; v = TREE_CHAIN(v)) {
    tree fn = BV_FN(v);
    if (fn && DECL_VINDEX(fn) && tree_fits_shwi_p(DECL_VINDEX(fn)) && tree_to_shwi(DECL_VINDEX(fn)) == slot &&
        DECL_NAME(fn))
      return IDENTIFIER_POINTER(DECL_NAME(fn));
  }
  return "";
}

void NoteFunction(function* fn) {
  tree decl = fn->decl;
  if (InSystemFile(decl) && !(DECL_CONTEXT(decl) && LAMBDA_TYPE_P(DECL_CONTEXT(decl)))) return;
  const std::string self = Mangled(decl);
  Note("F\t" + self);
  if (DECL_CONTEXT(decl) && TYPE_P(DECL_CONTEXT(decl))) {
    tree cls = DECL_CONTEXT(decl);
    if (LAMBDA_TYPE_P(cls)) {
      if (tree outer = decl_function_context(decl)) Note("L\t" + self + "\t" + Mangled(outer));
    } else if (DECL_VIRTUAL_P(decl) && DECL_NAME(decl)) {
      NoteClass(cls);
      Note("O\t" + self + "\t" + ClassName(cls) + "\t" + IDENTIFIER_POINTER(DECL_NAME(decl)));
    }
  }
  std::set<tree> taken, statics, called;
  basic_block bb;
  FOR_EACH_BB_FN(bb, fn) {
    for (gimple_stmt_iterator gsi = gsi_start_bb(bb); !gsi_end_p(gsi); gsi_next(&gsi)) {
      gimple* stmt = gsi_stmt(gsi);
      for (unsigned i = 0; i < gimple_num_ops(stmt); ++i) {
        tree op = gimple_op(stmt, i);
        if (!op) continue;
        if (is_gimple_call(stmt) && i == 1) continue;  // the function called, noted below
        FunctionsIn(op, &taken);
        walk_tree_without_duplicates(&op, FindStatics, &statics);
      }
      gcall* call = dyn_cast<gcall*>(stmt);
      if (!call || gimple_call_internal_p(call)) continue;
      tree callee = gimple_call_fndecl(call);
      if (!callee) {
        tree target = gimple_call_fn(call);
        if (TREE_CODE(target) == OBJ_TYPE_REF) {
          tree cls = obj_type_ref_class(target);
          const std::string method = cls ? VirtualMethod(cls, OBJ_TYPE_REF_TOKEN(target)) : "";
          if (!method.empty()) {
            NoteClass(cls);
            Note("V\t" + self + "\t" + ClassName(cls) + "\t" + method);
          }
        }
        continue;
      }
      if (AddsToList(callee) && gimple_call_num_args(call) > 0) {
        Note("A\t" + self + "\t" + ListOf(gimple_call_arg(call, 0), 0) + "\t" +
             IDENTIFIER_POINTER(DECL_NAME(callee)));
        continue;
      }
      if (IsBoundCheck(callee) && gimple_call_num_args(call) > 1)
        Note("K\t" + self + "\t" + SizedList(gimple_call_arg(call, 1)));
      if (InSystemFile(callee) && !(DECL_CONTEXT(callee) && LAMBDA_TYPE_P(DECL_CONTEXT(callee)))) continue;
      if (called.insert(callee).second) Note("C\t" + self + "\t" + Mangled(callee));
      for (unsigned i = 0; i < gimple_call_num_args(call); ++i) {
        tree arg = gimple_call_arg(call, i);
        if (!IsListType(TREE_TYPE(arg))) continue;
        const std::string list = ListOf(arg, 0);
        if (list != "local" && list != "unknown")
          Note("P\t" + self + "\t" + Mangled(callee) + "\t" + std::to_string(i) + "\t" + list);
      }
    }
  }
  for (tree f : taken) Note("T\t" + self + "\t" + Mangled(f));
  for (tree v : statics) Note("G\t" + self + "\t" + Mangled(v));
}

const pass_data kPassData = {
    GIMPLE_PASS, "unbounded_notes", OPTGROUP_NONE, TV_NONE, PROP_cfg | PROP_ssa, 0, 0, 0, 0,
};

struct NotePass : gimple_opt_pass {
  explicit NotePass(gcc::context* context) : gimple_opt_pass(kPassData, context) {}
  unsigned int execute(function* fn) override {
    NoteFunction(fn);
    return 0;
  }
};

// A variable's initial value, as the front end finishes it: tables of functions (a module's methods, a
// stream's handlers) name their rows here.
void FinishDecl(void* gccData, void*) {
  tree decl = static_cast<tree>(gccData);
  if (!decl || TREE_CODE(decl) != VAR_DECL || !(TREE_STATIC(decl) || DECL_EXTERNAL(decl))) return;
  tree init = DECL_INITIAL(decl);
  if (!init || init == error_mark_node || InSystemFile(decl)) return;
  std::set<tree> found;
  FunctionsIn(init, &found);
  if (found.empty()) return;
  const std::string var = Mangled(decl);
  tree type = TREE_TYPE(decl);
  while (TREE_CODE(type) == ARRAY_TYPE) type = TREE_TYPE(type);
  const std::string typeName = RECORD_OR_UNION_TYPE_P(type) ? ClassName(type) : "";
  for (tree f : found) NoteOnce("D\t" + var + "\t" + Mangled(f) + "\t" + typeName);
}

// The notes go into the object as a section of their own, so that the compiler cache keeps them with it.
void FinishUnit(void*, void*) {
  if (!asm_out_file || g_notes.empty()) return;
  fprintf(asm_out_file, "\t.section\t.qv.growth,\"\",@progbits\n");
  const size_t kChunk = 512;
  for (size_t at = 0; at < g_notes.size(); at += kChunk) {
    fputs("\t.ascii\t\"", asm_out_file);
    for (size_t i = at; i < g_notes.size() && i < at + kChunk; ++i) {
      const unsigned char c = g_notes[i];
      if (c == '"' || c == '\\')
        fprintf(asm_out_file, "\\%c", c);
      else if (c < 32 || c > 126)
        fprintf(asm_out_file, "\\%03o", c);
      else
        fputc(c, asm_out_file);
    }
    fputs("\"\n", asm_out_file);
  }
  fputs("\t.previous\n", asm_out_file);
}

}  // namespace

int plugin_init(plugin_name_args* info, plugin_gcc_version*) {
  register_pass_info pass = {new NotePass(g), "ssa", 1, PASS_POS_INSERT_AFTER};
  register_callback(info->base_name, PLUGIN_PASS_MANAGER_SETUP, nullptr, &pass);
  register_callback(info->base_name, PLUGIN_FINISH_DECL, FinishDecl, nullptr);
  register_callback(info->base_name, PLUGIN_FINISH_UNIT, FinishUnit, nullptr);
  return 0;
}
