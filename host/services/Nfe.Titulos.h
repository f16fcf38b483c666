#pragma once

class DbSession;

// Marks the titles of an NF-e movement fiscal (TITULO_FISCAL), once each. Returns how many
// titles were newly marked.
int MarcarTitulosFiscais(DbSession& aSessao, int aCodMovimento);
