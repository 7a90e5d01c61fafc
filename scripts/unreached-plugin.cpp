// A compiler plugin for scripts/unreached: notes, for each function the object defines, what its code
// does with functions that the executable's relocations cannot tell apart. One line each, fields apart
// by tabs, functions by their mangled names:
//   V <function> <class> <slot>          a call through the class's table of virtual functions
//   I <function> <type>                   a call through a pointer to a function of that type
//   T <function> <taken> <type>           the address of <taken>, of that type, used other than to call it
//   P <function> <taken> <callee>         the address of <taken> handed to <callee> ("*" for a call
//                                         through a pointer), straight or inside a local variable or a
//                                         value the call is given
//   R <function> <called> <callee>        what a call of <called> gave back handed to <callee> likewise
//                                         (a lambda turned into a pointer to a function)
// A type is written with its parts as the language spells them, without names given by typedefs and
// without the qualifiers of a parameter itself, so that a function and a pointer it may be called
// through read alike. The lines go to the file "-fplugin-arg-unreached_plugin-out=<file>" names.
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
#include <cp/cp-tree.h>
// clang-format on

#include <cstdio>
#include <set>
#include <string>
#include <map>

int plugin_is_GPL_compatible;

namespace {

FILE* g_out = nullptr;

std::string Plain(tree type) {
  type = TYPE_MAIN_VARIANT(type);
  if (TYPE_CANONICAL(type)) type = TYPE_CANONICAL(type);
  return type_as_string(type, 0);
}

std::string TypeOf(tree fntype) {
  std::string out = Plain(TREE_TYPE(fntype)) + "(";
  tree arg = TYPE_ARG_TYPES(fntype);
  bool first = true;
  for (; arg && arg != void_list_node; arg = TREE_CHAIN(arg)) {
    if (!first) out += ", ";
    out += Plain(TREE_VALUE(arg));
    first = false;
  }
  if (!arg) out += first ? "..." : ", ...";
  return out + ")";
}

const char* Mangled(tree decl) { return IDENTIFIER_POINTER(DECL_ASSEMBLER_NAME(decl)); }

// The function whose address the operand is, if it is one.
tree TakenFunction(tree t) {
  if (t && TREE_CODE(t) == ADDR_EXPR && TREE_CODE(TREE_OPERAND(t, 0)) == FUNCTION_DECL) return TREE_OPERAND(t, 0);
  return NULL_TREE;
}

tree FindTaken(tree* node, int* walk_subtrees, void* data) {
  auto* walk = static_cast<walk_stmt_info*>(data);
  auto* found = static_cast<std::set<tree>*>(walk->info);
  if (tree f = TakenFunction(*node)) {
    found->insert(f);
    *walk_subtrees = 0;
  }
  return NULL_TREE;
}

// Every function whose address the tree holds.
void TakenIn(tree t, std::set<tree>* found) {
  walk_stmt_info info = {};
  info.info = found;
  walk_tree(&t, FindTaken, &info, nullptr);
}

// The local variable or value an operand names or points at, if any.
tree LocalOf(tree t) {
  if (!t) return NULL_TREE;
  if (TREE_CODE(t) == SSA_NAME) return t;
  if (TREE_CODE(t) == ADDR_EXPR) t = TREE_OPERAND(t, 0);
  t = get_base_address(t);
  if (t && TREE_CODE(t) == VAR_DECL && !TREE_STATIC(t) && !DECL_EXTERNAL(t) &&
      DECL_CONTEXT(t) == current_function_decl)
    return t;
  return NULL_TREE;
}

void NoteFunction(function* fn) {
  const char* caller = Mangled(fn->decl);
  std::map<tree, std::set<tree>> held;     // local variable or value -> functions stored into it
  std::map<tree, std::set<tree>> results;  // local variable or value -> functions whose result it holds
  std::set<tree> taken;
  basic_block bb;
  FOR_EACH_BB_FN(bb, fn) {
    for (gimple_stmt_iterator gsi = gsi_start_bb(bb); !gsi_end_p(gsi); gsi_next(&gsi)) {
      gimple* stmt = gsi_stmt(gsi);
      if (gcall* call = dyn_cast<gcall*>(stmt)) {
        for (unsigned i = 0; i < gimple_call_num_args(call); ++i) TakenIn(gimple_call_arg(call, i), &taken);
        if (gimple_call_lhs(call)) {
          TakenIn(gimple_call_lhs(call), &taken);
          tree callee = gimple_call_fndecl(call);
          if (tree local = LocalOf(gimple_call_lhs(call)); local && callee) results[local].insert(callee);
        }
        continue;
      }
      std::set<tree> here;
      for (unsigned i = 0; i < gimple_num_ops(stmt); ++i)
        if (gimple_op(stmt, i)) TakenIn(gimple_op(stmt, i), &here);
      if (is_gimple_assign(stmt)) {
        if (tree local = LocalOf(gimple_assign_lhs(stmt))) {
          held[local].insert(here.begin(), here.end());
          // A copy, or a conversion, holds what its source held.
          for (unsigned i = 1; i < gimple_num_ops(stmt); ++i) {
            tree from = LocalOf(gimple_op(stmt, i));
            if (!from || from == local) continue;
            if (auto it = held.find(from); it != held.end()) held[local].insert(it->second.begin(), it->second.end());
            if (auto it = results.find(from); it != results.end())
              results[local].insert(it->second.begin(), it->second.end());
          }
        }
      }
      taken.insert(here.begin(), here.end());
    }
  }
  for (tree f : taken) fprintf(g_out, "T\t%s\t%s\t%s\n", caller, Mangled(f), TypeOf(TREE_TYPE(f)).c_str());
  FOR_EACH_BB_FN(bb, fn) {
    for (gimple_stmt_iterator gsi = gsi_start_bb(bb); !gsi_end_p(gsi); gsi_next(&gsi)) {
      gcall* call = dyn_cast<gcall*>(gsi_stmt(gsi));
      if (!call || gimple_call_internal_p(call)) continue;
      tree callee = gimple_call_fndecl(call);
      if (!callee) {
        tree target = gimple_call_fn(call);
        if (TREE_CODE(target) == OBJ_TYPE_REF) {
          tree cls = obj_type_ref_class(target);
          tree name = cls && TYPE_NAME(cls) ? TYPE_NAME(cls) : NULL_TREE;
          if (name && TREE_CODE(name) == TYPE_DECL) name = DECL_NAME(name);
          if (name && TREE_CODE(name) == IDENTIFIER_NODE && tree_fits_uhwi_p(OBJ_TYPE_REF_TOKEN(target)))
            fprintf(g_out, "V\t%s\t%s\t%lu\n", caller, IDENTIFIER_POINTER(name),
                    static_cast<unsigned long>(tree_to_uhwi(OBJ_TYPE_REF_TOKEN(target))));
          continue;
        }
        if (gimple_call_fntype(call)) fprintf(g_out, "I\t%s\t%s\n", caller, TypeOf(gimple_call_fntype(call)).c_str());
      }
      // What a call through a pointer is handed may go to a library the program looked up itself: its
      // callee is written "*".
      const char* to = callee ? Mangled(callee) : "*";
      for (unsigned i = 0; i < gimple_call_num_args(call); ++i) {
        tree arg = gimple_call_arg(call, i);
        std::set<tree> given, from;
        TakenIn(arg, &given);
        if (tree local = LocalOf(arg)) {
          if (auto it = held.find(local); it != held.end()) given.insert(it->second.begin(), it->second.end());
          if (auto it = results.find(local); it != results.end()) from = it->second;
        }
        for (tree f : given) fprintf(g_out, "P\t%s\t%s\t%s\n", caller, Mangled(f), to);
        for (tree f : from) fprintf(g_out, "R\t%s\t%s\t%s\n", caller, Mangled(f), to);
      }
    }
  }
}

const pass_data kPassData = {
    GIMPLE_PASS, "unreached_notes", OPTGROUP_NONE, TV_NONE, PROP_cfg, 0, 0, 0, 0,
};

struct NotePass : gimple_opt_pass {
  explicit NotePass(gcc::context* context) : gimple_opt_pass(kPassData, context) {}
  unsigned int execute(function* fn) override {
    if (g_out) NoteFunction(fn);
    return 0;
  }
};

void Finish(void*, void*) {
  if (g_out) fclose(g_out);
  g_out = nullptr;
}

}  // namespace

int plugin_init(plugin_name_args* info, plugin_gcc_version*) {
  const char* path = nullptr;
  for (int i = 0; i < info->argc; ++i)
    if (!strcmp(info->argv[i].key, "out")) path = info->argv[i].value;
  if (!path) {
    fprintf(stderr, "%s: no -fplugin-arg-%s-out=<file>\n", info->base_name, info->base_name);
    return 1;
  }
  g_out = fopen(path, "w");
  if (!g_out) {
    fprintf(stderr, "%s: cannot write %s\n", info->base_name, path);
    return 1;
  }
  register_pass_info pass = {new NotePass(g), "cfg", 1, PASS_POS_INSERT_AFTER};
  register_callback(info->base_name, PLUGIN_PASS_MANAGER_SETUP, nullptr, &pass);
  register_callback(info->base_name, PLUGIN_FINISH, Finish, nullptr);
  return 0;
}
