-- Helpers that the access rules share, in a schema the REST interface does not
-- expose. They run as their owner (security definer) so that a rule on
-- `miembros` can look at `miembros` without recursing into its own policy, and
-- each pins an empty search_path so that no object of the caller's can stand
-- in for the ones they name. Each answers only about the calling user.

create schema if not exists privado;
revoke all on schema privado from public;
grant usage on schema privado to authenticated;

-- The sedetas in which the caller is an approved member.
create or replace function privado.sedetas_aprobadas() returns setof bigint
language sql stable security definer set search_path = ''
as $$
  select m.sedeta_id from public.miembros m
  where m.usuario_id = (select auth.uid()) and m.estado = 'aprobado'
$$;

-- The sedetas that the caller administers: approved, with the role "admin".
create or replace function privado.sedetas_administradas() returns setof bigint
language sql stable security definer set search_path = ''
as $$
  select m.sedeta_id from public.miembros m
  where m.usuario_id = (select auth.uid()) and m.estado = 'aprobado' and m.rol = 'admin'
$$;

-- Every sedeta the caller has a row in, approved or still waiting.
create or replace function privado.sedetas_propias() returns setof bigint
language sql stable security definer set search_path = ''
as $$
  select m.sedeta_id from public.miembros m
  where m.usuario_id = (select auth.uid())
$$;

-- Whether the caller may write to `p_para` within `p_sedeta`: both approved
-- there. With no sedeta given, any sedeta in which both are approved will do.
create or replace function privado.puede_escribir(p_para uuid, p_sedeta bigint) returns boolean
language sql stable security definer set search_path = ''
as $$
  select exists (
    select 1
    from public.miembros yo
    join public.miembros otro on otro.sedeta_id = yo.sedeta_id
    where yo.usuario_id = (select auth.uid()) and yo.estado = 'aprobado'
      and otro.usuario_id = p_para and otro.estado = 'aprobado'
      and (p_sedeta is null or yo.sedeta_id = p_sedeta)
  )
$$;

-- Whether the caller may read the profile `p_id`, whose radar is `p_radar`.
-- Always: the owner; the people who share a sedeta with the person, that is
-- the approved colleagues (both approved in one sedeta) and the approved
-- admins of a sedeta where the person is a member or waits to be one (they
-- must see who asks). Beyond them the radar decides: "todos" lets every
-- signed-in user read the profile, "sedeta" and "nadie" let no one else.
-- Written in PL/pgSQL so that its plans stay cached for the session: the poll
-- embeds the sender's profile once per message, the panel once per member.
create or replace function privado.perfil_visible(p_id uuid, p_radar text) returns boolean
language plpgsql stable security definer set search_path = ''
as $$
declare
  v_yo uuid := auth.uid();
begin
  if p_id = v_yo or p_radar = 'todos' then
    return true;
  end if;
  return exists (
    select 1
    from public.miembros yo
    join public.miembros otro on otro.sedeta_id = yo.sedeta_id
    where yo.usuario_id = v_yo and yo.estado = 'aprobado'
      and otro.usuario_id = p_id
      and (otro.estado = 'aprobado' or yo.rol = 'admin')
  );
end;
$$;

revoke all on all functions in schema privado from public, anon;
grant execute on function
  privado.sedetas_aprobadas(),
  privado.sedetas_administradas(),
  privado.sedetas_propias(),
  privado.puede_escribir(uuid, bigint),
  privado.perfil_visible(uuid, text)
to authenticated;
