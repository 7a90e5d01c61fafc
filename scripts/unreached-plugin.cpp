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
// through read alike.
//
// Where the addresses of functions go, and where the pointers called through come from, in the terms of
// places ("cells") and values:
//   K <function> <site> <callee>          a call, numbered in its function: the callee's mangled name,
//                                         "V:<class>:<slot>" through a class's table, "*" through a pointer
//   A <function> <site> <index> <value>   what the argument of that index may be
//   C <function> <site> <type> <value>    the call through a pointer of that type may call what the value
//                                         holds
//   S <function> <cell> <value>           the cell may be given the value
//   D <variable> <cell> <taken>           the variable's own value puts the function in the cell
// A value is "&f:<mangled name>" (a function's address), "&<cell>" (a cell's address), "P<n>" (what the
// function's parameter of that index is given), "=<site>" (what that call gave back) or a cell, meaning
// what the cell holds. A cell is a field of all the objects of a class, "F:<class>::<field>" ("E:" when
// the class is a library's own, whose code may read it), a variable "G:<mangled name>", a local variable
// "L:<number>" of the function, the function's result "R", the cell a value points at ("*<value>"), or "?"
// when it cannot be told. Only values that may carry the address of a function are written: a function's
// address, and values whose type is a pointer to a function or holds one.
//
// The lines go to the file "-fplugin-arg-unreached_plugin-out=<file>" names.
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
#include <cp/cp-tree.h>
// clang-format on

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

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

// ---- Where the addresses of functions go -------------------------------------------------------------

// Whether a value of the type may carry the address of a function: a pointer to a function or to a member
// function, or a class, array, pointer or reference holding one, or a class made from a template for such
// a type (a container keeps its elements in nodes its fields only point at). The pointer to a class's
// table of virtual functions is left out: those calls are noted apart.
std::map<tree, bool> g_carries;

bool Carries(tree type, std::set<tree>* open) {
  if (!type) return false;
  type = TYPE_MAIN_VARIANT(type);
  switch (TREE_CODE(type)) {
    case FUNCTION_TYPE:
    case METHOD_TYPE:
      return true;
    case POINTER_TYPE:
    case REFERENCE_TYPE:
    case ARRAY_TYPE:
      return Carries(TREE_TYPE(type), open);
    case RECORD_TYPE:
    case UNION_TYPE: {
      if (TYPE_PTRMEMFUNC_P(type)) return true;
      if (auto it = g_carries.find(type); it != g_carries.end()) return it->second;
      if (!open->insert(type).second) return false;  // a class holding a pointer to itself
      bool found = false;
      for (tree field = TYPE_FIELDS(type); field && !found; field = DECL_CHAIN(field))
        if (TREE_CODE(field) == FIELD_DECL && !DECL_VIRTUAL_P(field)) found = Carries(TREE_TYPE(field), open);
      if (!found && CLASS_TYPE_P(type) && CLASSTYPE_TEMPLATE_INFO(type)) {
        tree arguments = INNERMOST_TEMPLATE_ARGS(CLASSTYPE_TI_ARGS(type));
        for (int i = 0; arguments && i < TREE_VEC_LENGTH(arguments) && !found; ++i)
          if (TYPE_P(TREE_VEC_ELT(arguments, i))) found = Carries(TREE_VEC_ELT(arguments, i), open);
      }
      open->erase(type);
      // Known only once no class around it is still being looked at.
      if (found || open->empty()) g_carries[type] = found;
      return found;
    }
    default:
      return false;
  }
}

bool Carries(tree type) {
  std::set<tree> open;
  return Carries(type, &open);
}

// Whether the class belongs to the language's standard library, whose classes (containers, wrappers of
// callables) hold what the program keeps in them: a field of one is a part of the place holding it.
bool InStandardLibrary(tree type) {
  tree name = TYPE_NAME(TYPE_MAIN_VARIANT(type));
  if (!name || TREE_CODE(name) != TYPE_DECL) return false;
  tree space = decl_namespace_context(name);
  while (space && space != global_namespace && CP_DECL_CONTEXT(space) != global_namespace)
    space = CP_DECL_CONTEXT(space);
  if (!space || space == global_namespace || !DECL_NAME(space)) return false;
  const char* text = IDENTIFIER_POINTER(DECL_NAME(space));
  return !strcmp(text, "std") || !strcmp(text, "__gnu_cxx") || !strcmp(text, "__cxxabiv1");
}

// The cell of a field, or false when the field is a part of the place holding its object.
bool FieldCell(tree field, std::string* cell) {
  tree type = DECL_CONTEXT(field);
  if (!type || !RECORD_OR_UNION_TYPE_P(type) || InStandardLibrary(type)) return false;
  tree name = TYPE_NAME(TYPE_MAIN_VARIANT(type));
  bool library = name && TREE_CODE(name) == TYPE_DECL && in_system_header_at(DECL_SOURCE_LOCATION(name));
  *cell = library ? "E:" : "F:";
  *cell += Plain(type) + "::";
  if (DECL_NAME(field)) {
    *cell += IDENTIFIER_POINTER(DECL_NAME(field));
  } else {
    *cell +=
        "@" +
        std::to_string(tree_fits_uhwi_p(DECL_FIELD_OFFSET(field)) ? tree_to_uhwi(DECL_FIELD_OFFSET(field))
                                                                  : 0) +
        "." +
        std::to_string(
            tree_fits_uhwi_p(DECL_FIELD_BIT_OFFSET(field)) ? tree_to_uhwi(DECL_FIELD_BIT_OFFSET(field)) : 0);
  }
  return true;
}

// The class named by the table a virtual call goes through, as the "V" line names it.
std::string VirtualCallee(tree target) {
  tree cls = obj_type_ref_class(target);
  tree name = cls && TYPE_NAME(cls) ? TYPE_NAME(cls) : NULL_TREE;
  if (name && TREE_CODE(name) == TYPE_DECL) name = DECL_NAME(name);
  if (!name || TREE_CODE(name) != IDENTIFIER_NODE || !tree_fits_uhwi_p(OBJ_TYPE_REF_TOKEN(target)))
    return "*";
  return std::string("V:") + IDENTIFIER_POINTER(name) + ":" +
         std::to_string(tree_to_uhwi(OBJ_TYPE_REF_TOKEN(target)));
}

// The values and cells of one function (see the lines "K", "A", "C" and "S" above).
class Places {
 public:
  using Values = std::set<std::string>;

  explicit Places(function* fn) : m_fn(fn), m_name(Mangled(fn->decl)) {
    int index = 0;
    for (tree parm = DECL_ARGUMENTS(fn->decl); parm; parm = DECL_CHAIN(parm)) m_params[parm] = index++;
    // What the function's local variables may hold, until nothing more is learnt.
    for (bool changed = true; changed;) {
      changed = false;
      ForEachStatement([&](gimple* stmt, int site) {
        tree lhs = gimple_get_lhs(stmt);
        if (!lhs || !IsTracked(lhs)) return;
        Values values;
        if (is_gimple_call(stmt)) {
          values.insert("=" + std::to_string(site));
        } else if (is_gimple_assign(stmt)) {
          AssignedValues(stmt, &values);
        }
        Values& held = m_locals[lhs];
        size_t before = held.size();
        held.insert(values.begin(), values.end());
        changed |= held.size() != before;
      });
    }
  }

  void Write(FILE* out) {
    const char* name = m_name.c_str();
    ForEachStatement([&](gimple* stmt, int site) {
      if (gcall* call = dyn_cast<gcall*>(stmt)) {
        if (gimple_call_internal_p(call)) return;
        tree callee = gimple_call_fndecl(call);
        std::string to = callee ? Mangled(callee) : "*";
        bool written = false;
        if (!callee && TREE_CODE(gimple_call_fn(call)) == OBJ_TYPE_REF) {
          to = VirtualCallee(gimple_call_fn(call));
        } else if (!callee && gimple_call_fntype(call)) {
          Values values;
          ValuesOf(gimple_call_fn(call), &values);
          if (values.empty()) values.insert("?");
          std::string type = TypeOf(gimple_call_fntype(call));
          for (const std::string& v : values)
            fprintf(out, "C\t%s\t%d\t%s\t%s\n", name, site, type.c_str(), v.c_str());
          written = true;
        }
        for (unsigned i = 0; i < gimple_call_num_args(call); ++i) {
          tree arg = gimple_call_arg(call, i);
          StoreFields(out, arg);
          Values values;
          ValuesOf(arg, &values);
          for (const std::string& v : values) {
            if (!Relevant(v, TREE_TYPE(arg))) continue;
            fprintf(out, "A\t%s\t%d\t%u\t%s\n", name, site, i, v.c_str());
            written = true;
          }
        }
        tree lhs = gimple_call_lhs(call);
        if (lhs && (IsTracked(lhs) ? Carries(TREE_TYPE(lhs)) : Store(out, lhs, {"=" + std::to_string(site)})))
          written = true;
        if (written) fprintf(out, "K\t%s\t%d\t%s\n", name, site, to.c_str());
      } else if (is_gimple_assign(stmt)) {
        if (gimple_assign_single_p(stmt)) StoreFields(out, gimple_assign_rhs1(stmt));
        tree lhs = gimple_assign_lhs(stmt);
        if (IsTracked(lhs)) return;
        Values values;
        AssignedValues(stmt, &values);
        Store(out, lhs, values);
      } else if (greturn* ret = dyn_cast<greturn*>(stmt)) {
        tree value = gimple_return_retval(ret);
        if (!value || TREE_CODE(value) == RESULT_DECL) return;
        Values values;
        ValuesOf(value, &values);
        for (const std::string& v : values)
          if (Relevant(v, TREE_TYPE(value))) fprintf(out, "S\t%s\tR\t%s\n", name, v.c_str());
      }
    });
  }

 private:
  template <typename F>
  void ForEachStatement(F each) {
    int site = 0;
    basic_block bb;
    FOR_EACH_BB_FN(bb, m_fn) {
      for (gimple_stmt_iterator gsi = gsi_start_bb(bb); !gsi_end_p(gsi); gsi_next(&gsi)) {
        gimple* stmt = gsi_stmt(gsi);
        each(stmt, is_gimple_call(stmt) ? site++ : -1);
      }
    }
  }

  // A local variable whose values are followed here: one of a scalar type whose address is never taken.
  bool IsTracked(tree t) const {
    if (TREE_CODE(t) == SSA_NAME) return true;
    if (TREE_CODE(t) != VAR_DECL && TREE_CODE(t) != PARM_DECL) return false;
    if (TREE_CODE(t) == VAR_DECL && (TREE_STATIC(t) || DECL_EXTERNAL(t))) return false;
    return DECL_CONTEXT(t) == m_fn->decl && !TREE_ADDRESSABLE(t) && !AGGREGATE_TYPE_P(TREE_TYPE(t));
  }

  static bool Relevant(const std::string& value, tree type) {
    return value.compare(0, 3, "&f:") == 0 || Carries(type);
  }

  // Writes what the cells of a memory reference may be given; true when anything was written.
  bool Store(FILE* out, tree lhs, const Values& values) {
    bool written = false;
    Values cells;
    for (const std::string& v : values) {
      if (!Relevant(v, TREE_TYPE(lhs))) continue;
      if (cells.empty()) CellsOf(lhs, &cells);
      for (const std::string& c : cells)
        fprintf(out, "S\t%s\t%s\t%s\n", m_name.c_str(), c.c_str(), v.c_str());
      written = true;
    }
    return written;
  }

  // A class's value written out (a pointer to a member function, an aggregate given as it is built)
  // puts what its fields hold in the cells of those fields.
  void StoreFields(FILE* out, tree value) {
    if (!value || TREE_CODE(value) != CONSTRUCTOR) return;
    unsigned i;
    tree index, element;
    FOR_EACH_CONSTRUCTOR_ELT(CONSTRUCTOR_ELTS(value), i, index, element) {
      StoreFields(out, element);
      std::string cell;
      if (!index || TREE_CODE(index) != FIELD_DECL || !FieldCell(index, &cell)) continue;
      Values values;
      ValuesOf(element, &values);
      for (const std::string& v : values)
        if (Relevant(v, TREE_TYPE(element)))
          fprintf(out, "S\t%s\t%s\t%s\n", m_name.c_str(), cell.c_str(), v.c_str());
    }
  }

  void AssignedValues(gimple* stmt, Values* out) {
    switch (gimple_assign_rhs_code(stmt)) {
      case COND_EXPR:
      case MIN_EXPR:
      case MAX_EXPR:
        ValuesOf(gimple_assign_rhs2(stmt), out);
        if (gimple_num_ops(stmt) > 3) ValuesOf(gimple_assign_rhs3(stmt), out);
        return;
      case POINTER_PLUS_EXPR:
      case NOP_EXPR:
      case CONVERT_EXPR:
        ValuesOf(gimple_assign_rhs1(stmt), out);
        return;
      default:
        if (gimple_assign_single_p(stmt)) ValuesOf(gimple_assign_rhs1(stmt), out);
        return;
    }
  }

  void ValuesOf(tree t, Values* out) {
    if (!t) return;
    switch (TREE_CODE(t)) {
      case SSA_NAME:
        if (SSA_NAME_IS_DEFAULT_DEF(t) && SSA_NAME_VAR(t)) ValuesOf(SSA_NAME_VAR(t), out);
        break;
      case PARM_DECL:
        if (auto it = m_params.find(t); it != m_params.end()) {
          if (TREE_ADDRESSABLE(t) || AGGREGATE_TYPE_P(TREE_TYPE(t)))
            out->insert("L:p" + std::to_string(it->second));
          else
            out->insert("P" + std::to_string(it->second));
        }
        break;
      case RESULT_DECL:
        // A result given back in the caller's memory is that memory's address.
        out->insert(DECL_BY_REFERENCE(t) ? "&R" : "R");
        return;
      case VAR_DECL:
        if (!IsTracked(t)) CellsOf(t, out);
        break;
      case ADDR_EXPR: {
        tree of = TREE_OPERAND(t, 0);
        if (TREE_CODE(of) == FUNCTION_DECL) {
          out->insert(std::string("&f:") + Mangled(of));
          break;
        }
        Values cells;
        CellsOf(of, &cells);
        for (const std::string& c : cells) out->insert(c[0] == '*' ? c.substr(1) : "&" + c);
        return;
      }
      case NOP_EXPR:
      case CONVERT_EXPR:
      case VIEW_CONVERT_EXPR:
      case NON_LVALUE_EXPR:
      case POINTER_PLUS_EXPR:
        ValuesOf(TREE_OPERAND(t, 0), out);
        return;
      case OBJ_TYPE_REF:
        ValuesOf(OBJ_TYPE_REF_EXPR(t), out);
        return;
      case CONSTRUCTOR: {
        unsigned i;
        tree element;
        FOR_EACH_CONSTRUCTOR_VALUE(CONSTRUCTOR_ELTS(t), i, element) ValuesOf(element, out);
        return;
      }
      case COMPONENT_REF:
      case MEM_REF:
      case TARGET_MEM_REF:
      case ARRAY_REF:
      case ARRAY_RANGE_REF:
      case BIT_FIELD_REF:
      case REALPART_EXPR:
      case IMAGPART_EXPR:
        CellsOf(t, out);
        return;
      default:
        return;
    }
    if (auto it = m_locals.find(t); it != m_locals.end()) out->insert(it->second.begin(), it->second.end());
  }

  void CellsOf(tree t, Values* out) {
    switch (TREE_CODE(t)) {
      case COMPONENT_REF: {
        std::string cell;
        if (FieldCell(TREE_OPERAND(t, 1), &cell))
          out->insert(cell);
        else
          CellsOf(TREE_OPERAND(t, 0), out);
        return;
      }
      case ARRAY_REF:
      case ARRAY_RANGE_REF:
      case BIT_FIELD_REF:
      case REALPART_EXPR:
      case IMAGPART_EXPR:
      case VIEW_CONVERT_EXPR:
        CellsOf(TREE_OPERAND(t, 0), out);
        return;
      case MEM_REF: {
        Values pointers;
        ValuesOf(TREE_OPERAND(t, 0), &pointers);
        if (pointers.empty()) out->insert("?");
        for (const std::string& p : pointers) {
          if (p.compare(0, 3, "&f:") == 0) continue;
          // A pointer read through a pointer read through a pointer is not followed.
          out->insert(p[0] == '&' ? p.substr(1) : p.compare(0, 2, "**") == 0 ? "?" : "*" + p);
        }
        return;
      }
      case VAR_DECL:
        if (TREE_STATIC(t) || DECL_EXTERNAL(t))
          out->insert(std::string("G:") + Mangled(t));
        else
          out->insert("L:" + std::to_string(DECL_UID(t)));
        return;
      case PARM_DECL:
        if (auto it = m_params.find(t); it != m_params.end()) out->insert("L:p" + std::to_string(it->second));
        return;
      case RESULT_DECL:
        out->insert("R");
        return;
      default:
        out->insert("?");
        return;
    }
  }

  function* m_fn;
  std::string m_name;
  std::map<tree, int> m_params;
  std::map<tree, Values> m_locals;
};

// The functions a variable's own value holds, by the cell each is in.
void NoteInitial(const char* variable, tree value, const std::string& cell) {
  if (!value) return;
  STRIP_NOPS(value);
  if (tree f = TakenFunction(value)) {
    fprintf(g_out, "D\t%s\t%s\t%s\n", variable, cell.c_str(), Mangled(f));
    return;
  }
  if (TREE_CODE(value) != CONSTRUCTOR) return;
  unsigned i;
  tree index, element;
  FOR_EACH_CONSTRUCTOR_ELT(CONSTRUCTOR_ELTS(value), i, index, element) {
    std::string inner;
    if (!index || TREE_CODE(index) != FIELD_DECL || !FieldCell(index, &inner)) inner = cell;
    NoteInitial(variable, element, inner);
  }
}

void NoteVariables(void*, void*) {
  if (!g_out) return;
  varpool_node* node;
  FOR_EACH_VARIABLE(node) {
    tree decl = node->decl;
    if (DECL_EXTERNAL(decl) || !DECL_INITIAL(decl) || DECL_INITIAL(decl) == error_mark_node) continue;
    const char* name = Mangled(decl);
    NoteInitial(name, DECL_INITIAL(decl), std::string("G:") + name);
  }
}

const pass_data kPassData = {
    GIMPLE_PASS, "unreached_notes", OPTGROUP_NONE, TV_NONE, PROP_cfg, 0, 0, 0, 0,
};

struct NotePass : gimple_opt_pass {
  explicit NotePass(gcc::context* context) : gimple_opt_pass(kPassData, context) {}
  unsigned int execute(function* fn) override {
    if (g_out) {
      NoteFunction(fn);
      Places(fn).Write(g_out);
    }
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
  register_callback(info->base_name, PLUGIN_FINISH_UNIT, NoteVariables, nullptr);
  register_callback(info->base_name, PLUGIN_FINISH, Finish, nullptr);
  return 0;
}
