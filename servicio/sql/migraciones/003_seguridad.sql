-- Row-level security: who may see and change which row. One policy per table
-- and command, each for signed-in users only; a command without a policy is
-- refused. `(select auth.uid())` is evaluated once per statement rather than
-- once per row. Privileges are granted column by column where a command may
-- touch only some columns, so the database refuses the rest outright.

alter table public.perfiles enable row level security;
alter table public.sedetas enable row level security;
alter table public.miembros enable row level security;
alter table public.mensajes enable row level security;

-- The hosted service grants its API roles everything on new tables by
-- default; start from nothing and grant what the pages need.
revoke all on public.perfiles, public.sedetas, public.miembros, public.mensajes
  from public, anon, authenticated;

-- Profiles ------------------------------------------------------------------

grant select on public.perfiles to authenticated;
-- The profile is written by an upsert, which sets every column it sends
-- (the id included) when the row exists; the policies keep the id the caller's.
grant insert (id, nombre, estilo, disfraz, radar) on public.perfiles to authenticated;
grant update (id, nombre, estilo, disfraz, radar) on public.perfiles to authenticated;

drop policy if exists "Users can read the profiles their radar allows" on public.perfiles;
create policy "Users can read the profiles their radar allows" on public.perfiles
  for select to authenticated
  using (id = (select auth.uid()) or privado.perfil_visible(id, radar));

drop policy if exists "Users can create their own profile" on public.perfiles;
create policy "Users can create their own profile" on public.perfiles
  for insert to authenticated
  with check (id = (select auth.uid()));

drop policy if exists "Users can change their own profile" on public.perfiles;
create policy "Users can change their own profile" on public.perfiles
  for update to authenticated
  using (id = (select auth.uid()))
  with check (id = (select auth.uid()));

-- A profile goes only with its account (eliminar_mi_cuenta): no delete policy.

-- Sedetas -------------------------------------------------------------------

grant select on public.sedetas to authenticated;

-- A member sees the sedeta as soon as they asked to join it, so that a
-- waiting request can name the sedeta it waits for. Strangers cannot list
-- sedetas or their codes; joining goes through unirse_sedeta.
drop policy if exists "Members can read their sedetas" on public.sedetas;
create policy "Members can read their sedetas" on public.sedetas
  for select to authenticated
  using (id in (select privado.sedetas_propias()));

-- Sedetas are created only through crear_sedeta: no insert, update or delete.

-- Memberships ---------------------------------------------------------------

grant select on public.miembros to authenticated;

-- Own rows, in any state; the approved rows of the sedetas in which the
-- caller is approved; and, for an approved admin, the requests waiting in
-- the sedetas they administer.
drop policy if exists "Members can read their sedeta's rows" on public.miembros;
create policy "Members can read their sedeta's rows" on public.miembros
  for select to authenticated
  using (
    usuario_id = (select auth.uid())
    or (estado = 'aprobado' and sedeta_id in (select privado.sedetas_aprobadas()))
    or sedeta_id in (select privado.sedetas_administradas())
  );

-- Memberships change only through unirse_sedeta, crear_sedeta and
-- aprobar_miembro: no insert, update or delete policy.

-- Messages ------------------------------------------------------------------

grant select on public.mensajes to authenticated;
-- The id, the delivered flag and the creation time are the database's.
grant insert (de, para, tipo, texto, efecto, cita, sedeta_id) on public.mensajes to authenticated;
-- Only the delivered flag ever changes.
grant update (entregado) on public.mensajes to authenticated;

drop policy if exists "Users can read the messages sent to them" on public.mensajes;
create policy "Users can read the messages sent to them" on public.mensajes
  for select to authenticated
  using (para = (select auth.uid()));

-- As oneself, undelivered, to an approved member of a sedeta in which the
-- sender is approved too; a given sedeta must be that sedeta.
drop policy if exists "Members can write to their approved colleagues" on public.mensajes;
create policy "Members can write to their approved colleagues" on public.mensajes
  for insert to authenticated
  with check (
    de = (select auth.uid())
    and not entregado
    and privado.puede_escribir(para, sedeta_id)
  );

drop policy if exists "Recipients can mark their messages delivered" on public.mensajes;
create policy "Recipients can mark their messages delivered" on public.mensajes
  for update to authenticated
  using (para = (select auth.uid()))
  with check (para = (select auth.uid()));

-- Messages leave only by the cleanup or with an account: no delete policy.
