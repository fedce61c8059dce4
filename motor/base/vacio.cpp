// Unidad vacía: deja que una biblioteca sin fuentes propias todavía enlace.
