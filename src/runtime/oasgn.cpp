// Assignment.
#include "cnv.h"
#include "errmsg.h"
#include "interp.h"

int Oasgn(int, dptr cargp) {
    dptr var = &cargp[1];
    if (!is_var(*var)) {
        err_msg(111, var);
        return SIGNAL_FAIL;
    }
    if (is_tvar(*var)) syserr("assignment to a trapped variable is not implemented yet");
    deref(&cargp[2], var_target(*var));
    cargp[0] = *var;
    return SIGNAL_RETURN;
}
